/*
 * Builds the shared preparation screen from kPrepare20, under its own object name.
 */
#include "screens/Prepare3.h"

TfrmPrepare3::TfrmPrepare3(QWidget* parent)
    : screens::PrepareScreen(screens::kPrepare20, parent)
{
    setObjectName(QStringLiteral("frmPrepare3"));
}
