// Every header of the installer includes this first. The installer is the
// top layer: base, log, sys, net and ui are built without ORV_APP_LAYER
// (only what links orv_app gets it), so an include from them into app
// stops the build here instead of tying the toolkit to the installer.

#ifndef APP_APP_LAYER_H_
#define APP_APP_LAYER_H_

#ifndef ORV_APP_LAYER
#error "src/app is the top layer: base, log, sys, net and ui may not include it"
#endif

#endif  // APP_APP_LAYER_H_
