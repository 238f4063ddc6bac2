/*
 * Holds the one set of hooks, created on first use.
 */
#include "ui/feature_hooks.h"

FeatureHooks& featureHooks() {
    static FeatureHooks hooks;
    return hooks;
}
