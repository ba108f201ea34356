/*
 * Builds one fixed font and one fixed palette and puts them on widgets. applyLook gives a window
 * both, while followLook copies what the popup's parent holds at the moment of the call, so a
 * window needs its look before its popups follow it.
 */
#include "ui/Look.h"

#include <QWidget>

namespace ui {

QFont designFont(int pixelSize) {
    QFont font;
    // Qt tries the families in this order and falls to the next when one is not installed.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixelSize);
    return font;
}

QPalette designPalette() {
    const QColor black(0, 0, 0), white(255, 255, 255);
    const QColor button(240, 240, 240), disabledText(100, 100, 100), selection(10, 36, 106);
    QPalette p;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Active and Inactive get equal colours, so a selection keeps its dark blue when the
        // window loses focus; only Disabled differs.
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, kMoneyGreen);
        p.setColor(group, QPalette::WindowText, off ? disabledText : black);
        p.setColor(group, QPalette::Base, off ? button : white);
        p.setColor(group, QPalette::AlternateBase, QColor(232, 242, 232));
        p.setColor(group, QPalette::Text, off ? disabledText : black);
        p.setColor(group, QPalette::PlaceholderText, QColor(110, 110, 110));
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, off ? disabledText : black);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(group, QPalette::Dark, QColor(105, 105, 105));
        p.setColor(group, QPalette::Shadow, black);
        p.setColor(group, QPalette::Highlight, off ? QColor(145, 145, 145) : selection);
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        p.setColor(group, QPalette::ToolTipText, black);
        p.setColor(group, QPalette::Link, QColor(0, 0, 192));
        p.setColor(group, QPalette::LinkVisited, QColor(96, 0, 128));
    }
    return p;
}

void applyLook(QWidget& window) {
    window.setPalette(designPalette());
    window.setFont(designFont(11));
    window.setAutoFillBackground(true);
}

void followLook(QWidget& popup) {
    // Qt does not pass a parent's font and palette to a separate window unless this attribute is
    // set. A popup without a parent gets the attribute alone and keeps its own colours and face.
    popup.setAttribute(Qt::WA_WindowPropagation);
    if (const QWidget* owner = popup.parentWidget()) {
        popup.setPalette(owner->palette());
        popup.setFont(owner->font());
    }
}

}  // namespace ui
