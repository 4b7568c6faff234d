// Preparation for task 20.
#pragma once

#include "screens/PrepareScreen.h"

// Differs from TfrmPrepare1 only in the task and name it uses.
class TfrmPrepare3 : public screens::PrepareScreen {
    Q_OBJECT
public:
    explicit TfrmPrepare3(QWidget* parent);
};
