// zult-answers' messages: English in the source, Russian from
// translations/zult-answers_ru.ts (built in), chosen by the messages' locale
// the way every program in the session chooses it. After changing a message:
//   cmake --build build --target zult-answers_lupdate
// then translate the new entries and build.
#pragma once

#include <QCoreApplication>

namespace zultanswers {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(zultanswers)
};

// A number with the decimal mark of the messages' language.
inline QString decimalText(double v, int digits)
{
    return QString::number(v, 'f', digits).replace(u'.', Tr::tr(".", "decimal mark"));
}

// Loads the translation for the messages' locale into the application.
void installTranslation(QCoreApplication& app);

} // namespace zultanswers
