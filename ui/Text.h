#pragma once
// The database's bytes as the windows show them. The core keeps values as bytes and hands up
// each column's character set (Firebird's id); they are decoded here, for display only: files
// keep the bytes.
//
// Text in NONE or OCTETS has no declared set: it is taken as UTF-8 when it is valid UTF-8,
// else as Windows-1252, the code page of the installations it comes from. Names are UTF-8 (the
// metadata's set). Messages are UTF-8 with names and values inside them; a value from an 8-bit
// column stays as its bytes there, so a message is decoded run by run: valid UTF-8 as such,
// every other byte as Windows-1252.

#include <QString>
#include <QStringDecoder>

#include <string_view>

namespace ui {

// Firebird's ids of the sets that need a decoder of their own here.
namespace charset {
inline constexpr unsigned kNone = 0, kOctets = 1, kAscii = 2, kUnicodeFss = 3, kUtf8 = 4,
                          kIso8859_1 = 21, kWin1252 = 53;
}

// Decodes the values of one column.
class ColumnText {
  public:
    explicit ColumnText(unsigned charSet = charset::kNone);

    QString operator()(std::string_view bytes) const;
    // True when every byte is one character (so a byte's width is that character's).
    bool singleByte() const { return kind_ == Kind::Latin1 || kind_ == Kind::Windows1252; }
    // True when the bytes may be UTF-8 (continuation bytes then add no character).
    bool mayBeUtf8() const { return kind_ == Kind::Utf8 || kind_ == Kind::Utf8OrWindows1252; }
    // The character one byte stands for in a single-byte set, or in Windows-1252 for text of
    // no declared set; a null character where a byte alone is no character.
    QChar byteChar(unsigned char byte) const;

  private:
    enum class Kind { Utf8OrWindows1252, Utf8, Latin1, Windows1252, Named };
    Kind kind_ = Kind::Utf8OrWindows1252;
    mutable QStringDecoder named_;  // stateless: values are decoded one by one
};

// UTF-8 when `bytes` are valid UTF-8, else Windows-1252.
QString utf8OrWindows1252(std::string_view bytes);

// Valid UTF-8 runs as UTF-8, every other byte as Windows-1252.
QString mixedText(std::string_view bytes);

// A message for a box: decoded by mixedText, with the field delimiter "|@#&*" held together
// by word joiners, so a wrapped line never breaks inside it.
QString messageText(std::string_view message);
QString unbreakableDelimiters(QString text);

}  // namespace ui
