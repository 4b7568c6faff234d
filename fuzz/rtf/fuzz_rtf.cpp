// Any bytes through the reader, the layout the view would do, and the text
// extraction: none may crash, hang or trip a sanitizer.
#include "rtf/documenttext.h"
#include "rtf/rtfreader.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QTextDocument doc;
    rtf::RtfReader::read(bytes, &doc);
    doc.setTextWidth(1016);
    (void)doc.documentLayout()->documentSize();
    (void)rtf::documentText(doc);
    return 0;
}
