// The recorded answer to task 19.
#pragma once

#include "screens/TaskScreen.h"

class TfrmTask1 : public screens::TaskScreen {
    Q_OBJECT
public:
    explicit TfrmTask1(QWidget* parent);
};
