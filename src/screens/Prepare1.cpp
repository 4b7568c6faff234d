/*
 * Builds the shared preparation screen from kPrepare19, under its own object name.
 */
#include "screens/Prepare1.h"

TfrmPrepare1::TfrmPrepare1(QWidget* parent)
    : screens::PrepareScreen(screens::kPrepare19, parent)
{
    setObjectName(QStringLiteral("frmPrepare1"));
}
