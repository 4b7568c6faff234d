/*
 * Binds the shared answer screen to the kAnswer19 settings and names it.
 */
#include "screens/Task1.h"

TfrmTask1::TfrmTask1(QWidget* parent)
    : screens::TaskScreen(screens::kAnswer19, parent)
{
    setObjectName(QStringLiteral("frmTask1"));
}
