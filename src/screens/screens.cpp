#include "screens/screens.h"

#include "screens/placeholder.h"
#include "ui/frame.h"

namespace screens {

void RegisterAll()
{
    auto& r = ui::ScreenRegistry::instance();
    // Placeholders until each screen is built: code -> next code.
    const std::pair<int, int> pending[] = {{1, 5}, {5, 6}, {6, 10}, {10, 11}, {11, 30}, {30, 31}, {31, 40}, {40, 50}, {50, 0}};
    for (auto [code, next] : pending)
        r.add(code, [code, next](QWidget* owner) { return new PlaceholderScreen(code, next, owner); }, true);
}

void CreateSecondaryWindows() {}
void DestroySecondaryWindows() {}

} // namespace screens
