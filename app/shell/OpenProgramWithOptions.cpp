/*
 * Builds the single shared instance on first use and returns a reference to it.
 */
#include "app/shell/OpenProgramWithOptions.h"

OpenProgramWithOptions& OpenProgramWithOptions::sharedInstance() {
    static OpenProgramWithOptions instance;
    return instance;
}
