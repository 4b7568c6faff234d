/*
 * Binds the shared answer screen to the kAnswer20 settings and names it.
 */
#include "screens/Task3.h"

TfrmTask3::TfrmTask3(QWidget* parent)
    : screens::TaskScreen(screens::kAnswer20, parent)
{
    setObjectName(QStringLiteral("frmTask3"));
}
