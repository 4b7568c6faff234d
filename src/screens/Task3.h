// The recorded answer to task 20.
#pragma once

#include "screens/TaskScreen.h"

class TfrmTask3 : public screens::TaskScreen {
    Q_OBJECT
public:
    explicit TfrmTask3(QWidget* parent);
};
