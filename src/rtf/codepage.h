// Single- and multi-byte code pages of RTF text, by Windows code page number.
#pragma once

#include <QByteArray>
#include <QString>

namespace rtf {

class CodePage {
public:
    // The code page for a Windows code page number; unknown numbers give 1252.
    static const CodePage* get(int number);
    // The code page a font charset (\fcharsetN) stands for; nullptr when the
    // charset says nothing (1, default) so the document's code page applies.
    static const CodePage* forCharset(int charset);
    // Symbol fonts: their bytes are glyph positions, mapped to the Unicode
    // characters they show.
    static const CodePage* symbol();
    static const CodePage* wingdings();

    int number() const { return number_; }
    bool multiByte() const { return multiByte_; }
    QChar byte(unsigned char b) const { return QChar(map_[b]); }
    char16_t unit(unsigned char b) const { return map_[b]; }
    QString decode(const QByteArray& bytes) const;

private:
    explicit CodePage(int number);
    // Symbol fonts: Latin-1 but for the overrides, and gaps' characters at 0x80..0x9F if given.
    CodePage(int number, const char16_t* overrides, const CodePage* gaps);
    int number_;
    bool multiByte_ = false;
    QByteArray icuName_;
    char16_t map_[256];
};

} // namespace rtf
