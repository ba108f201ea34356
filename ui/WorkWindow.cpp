#include "ui/WorkWindow.h"

#include "text/messages.h"
#include "transfer/Errors.h"
#include "ui/Boxes.h"
#include "ui/Clock.h"
#include "ui/Pictures.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <stdexcept>
#include <string>

namespace ui {

namespace {

constexpr int kToolPanelHeight = 33;
constexpr int kStatusBarHeight = 19;
constexpr int kTimePanelWidth = 50;

void paintBackground(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

}  // namespace

QFont designFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixelSize);
    return font;
}

WorkWindow::WorkWindow(QWidget* parent, const WorkFrame& frame) : QDialog(parent) {
    setWindowTitle(frame.caption);
    setFont(designFont(11));
    paintBackground(this, kMoneyGreen);
    resize(frame.outer - kFrameAllowance);
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::NoFrame);

    BitBtn7 = new QPushButton(frame.actionPicture, frame.actionText, Panel1);
    BitBtn7->setGeometry(frame.action);
    BitBtn7->setAutoDefault(false);
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });

    BitBtn5 = new QPushButton(closePicture(), qs(msg::kCloseButton), Panel1);
    BitBtn5->setGeometry(frame.close);
    BitBtn5->setAutoDefault(false);
    BitBtn5->setFocusPolicy(Qt::ClickFocus);
    connect(BitBtn5, &QPushButton::clicked, this, &WorkWindow::BitBtn5Click);

    CliGrid = new GridModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setGeometry(frame.grid);
    DBGrid1->setModel(CliGrid);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setDefaultSectionSize(100);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    clockTime_ = new QLabel(StatusBar1);
    clockTime_->setFixedWidth(kTimePanelWidth);
    clockDate_ = new QLabel(StatusBar1);
    StatusBar1->addWidget(clockTime_);
    StatusBar1->addWidget(clockDate_, 1);
    rowsDone_ = new QLabel(StatusBar1);
    progress_ = new QProgressBar(StatusBar1);
    progress_->setRange(0, 0);  // the row count is not known beforehand
    progress_->setTextVisible(false);
    progress_->setFixedSize(120, 12);
    cancel_ = new QPushButton(qs(msg::kCancelButton), StatusBar1);
    cancel_->setAutoDefault(false);
    cancel_->setFixedHeight(kStatusBarHeight - 2);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelRequested_ = true; });
    StatusBar1->addPermanentWidget(rowsDone_);
    StatusBar1->addPermanentWidget(progress_);
    StatusBar1->addPermanentWidget(cancel_);
    rowsDone_->hide();
    progress_->hide();
    cancel_->hide();

    Panel2 = new QFrame(this);
    Panel2->setGeometry(frame.banner);
    paintBackground(Panel2, kSkyBlue);
    bannerLabel_ = new QLabel(frame.bannerText, Panel2);
    bannerLabel_->move(280, 3);
    bannerLabel_->adjustSize();
    Panel2->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &WorkWindow::Timer1Timer);
    Timer1->start();
}

QString WorkWindow::statusPanel(int index) const {
    return (index == 0 ? clockTime_ : clockDate_)->text();
}

QString WorkWindow::rowsDoneText() const {
    return rowsDone_->text();
}

void WorkWindow::BitBtn5Click() {
    close();
}

void WorkWindow::Timer1Timer() {
    const ClockTexts texts = clockTexts(QDateTime::currentDateTime(), QLocale::system());
    clockTime_->setText(texts.time);
    clockDate_->setText(texts.date);
}

void WorkWindow::fitColumns() {
    constexpr int kWidest = 300;  // a long text column must not push the others out of sight
    DBGrid1->resizeColumnsToContents();
    for (int c = 0; c < CliGrid->columnCount(); ++c)
        if (DBGrid1->columnWidth(c) > kWidest) DBGrid1->setColumnWidth(c, kWidest);
}

void WorkWindow::reject() {
    if (!running_) QDialog::reject();
}

void WorkWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, 0, width(), kToolPanelHeight);
    StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

WorkWindow::Run::Run(WorkWindow& window) : window_(window) {
    window_.running_ = true;
    window_.cancelRequested_ = false;
    for (QWidget* w : {static_cast<QWidget*>(window_.BitBtn7),
                       static_cast<QWidget*>(window_.BitBtn5), window_.nameBox_})
        if (w) w->setEnabled(false);
    window_.rowsDone_->clear();
    window_.rowsDone_->show();
    window_.progress_->show();
    window_.cancel_->setEnabled(true);
    window_.cancel_->show();
}

WorkWindow::Run::~Run() {
    window_.CliGrid->publish();
    window_.fitColumns();
    window_.Panel2->hide();
    window_.rowsDone_->hide();
    window_.progress_->hide();
    window_.cancel_->hide();
    for (QWidget* w : {static_cast<QWidget*>(window_.BitBtn7),
                       static_cast<QWidget*>(window_.BitBtn5), window_.nameBox_})
        if (w) w->setEnabled(true);
    window_.running_ = false;
}

void WorkWindow::Run::showBanner() {
    window_.Panel2->show();
    window_.Panel2->raise();
    QCoreApplication::processEvents();
}

transfer::Progress WorkWindow::progress(bool cancellable) {
    cancel_->setEnabled(cancellable);
    return [this, cancellable](transfer::Stage stage, std::uint64_t rowsDone) {
        cancel_->setEnabled(cancellable && transfer::cancellable(stage));
        CliGrid->publish();
        rowsDone_->setText(qs(msg::fill(msg::kRowsDone, {std::to_string(rowsDone)})));
        QCoreApplication::processEvents();
        return !(cancellable && transfer::cancellable(stage) && cancelRequested_);
    };
}

void WorkWindow::guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const transfer::TableNotFound& e) {
        showNotice(this, QString::fromUtf8(e.what()));
    } catch (const transfer::Cancelled& e) {
        showNotice(this, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        showError(e);
    } catch (...) {
        // Qt lets no exception leave an event handler and has no hook of its own for them:
        // this is where the application's handler sees every failure of a handler.
        showError(std::runtime_error(std::string(msg::kUnknownError)));
    }
}

}  // namespace ui
