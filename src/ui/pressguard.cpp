/*
 * Refuses a press that comes too soon after the last one accepted or handled.
 */
#include "ui/pressguard.h"

#include <QApplication>

namespace ui {

bool PressGuard::accept()
{
    // A refused press leaves the timer alone, so rapid presses cannot prolong the wait.
    if (last_.isValid() && last_.elapsed() < QApplication::doubleClickInterval())
        return false;
    last_.start();
    return true;
}

void PressGuard::handled() { last_.start(); }

} // namespace ui
