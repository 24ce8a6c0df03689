#pragma once
// The settings singleton: publishes the content server's base URL, the content
// version, the derived content URL, the local content folder and the platform
// folder name as class-wide values. The first one created survives scene switches.

#include <string>

#include "platform/behaviour.h"

namespace zk {

class Defines : public Behaviour {
public:
    static Ref<Defines> instance;
    static std::string localPath;
    static std::string defaultURL;
    static std::string currentContentVersion;
    static std::string contentURL;
    static std::string platformName;

    // Returns the instance, creating an object "Defines" with one if there is none.
    static Defines& GetInstance();
    // The values at program start (defaultURL from the settings of the build).
    static void ResetClassValues();

    void onCreate() override;
    static void describe(TypeBuilder<Defines>& t);
};

}  // namespace zk
