#pragma once
// The menu's product choice: remembers the chosen product key and stores it under
// "VeskoSeries", where the AR scene reads it.

#include <string>

#include "platform/behaviour.h"

namespace zk {

class SeriesName : public Behaviour {
public:
    std::string veskoSeriesName;

    void ThisVeskoTitle(std::string veskoSeries);
    static void describe(TypeBuilder<SeriesName>& t);
};

}  // namespace zk
