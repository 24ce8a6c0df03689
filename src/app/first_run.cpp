/*
 * Uses one stored number to decide whether the help view appears at start. onCreate makes sure the
 * number exists before onFirstFrame reads it.
 */
#include "app/first_run.h"

#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

namespace {
PrefStore& prefs() { return *Services::get<PrefStore>(); }
}  // namespace

void FirstRun::onCreate() {
    if (!prefs().HasKey("FirstRun")) prefs().SetInt("FirstRun", 0);
}

void FirstRun::onFirstFrame() {
    if (prefs().GetInt("FirstRun") == 0) firstRunView->Show(false);
}

// Changes only the stored value: a view already on screen stays, and the effect shows at the next
// onFirstFrame.
void FirstRun::EndFirstRun() { prefs().SetInt("FirstRun", 1); }
void FirstRun::ResetFirstRun() { prefs().SetInt("FirstRun", 0); }

void FirstRun::describe(TypeBuilder<FirstRun>& t) {
    t.field("firstRunView", &FirstRun::firstRunView)
        .op("EndFirstRun", &FirstRun::EndFirstRun)
        .op("ResetFirstRun", &FirstRun::ResetFirstRun);
}

}  // namespace zk
