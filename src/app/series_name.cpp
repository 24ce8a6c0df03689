/*
 * Keeps the chosen key in a field and writes the same value to the preference store, from which
 * ARSceneManager reads it on its first frame.
 */
#include "app/series_name.h"

#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

void SeriesName::ThisVeskoTitle(std::string veskoSeries) {
    veskoSeriesName = veskoSeries;
    Services::get<PrefStore>()->SetString("VeskoSeries", veskoSeries);
}

void SeriesName::describe(TypeBuilder<SeriesName>& t) {
    t.field("veskoSeriesName", &SeriesName::veskoSeriesName).op("ThisVeskoTitle", &SeriesName::ThisVeskoTitle);
}

}  // namespace zk
