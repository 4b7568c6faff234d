// Preparation for task 19.
#pragma once

#include "screens/PrepareScreen.h"

// Adds only a constructor; timing and navigation come from the base.
class TfrmPrepare1 : public screens::PrepareScreen {
    Q_OBJECT
public:
    explicit TfrmPrepare1(QWidget* parent);
};
