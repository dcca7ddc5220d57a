// The entry points of zqpvcard.dll (listed in zqpvcard.def).
#include "vcard/server/server.h"

// The GUIDs of vcard.h are defined here, once.
#include <initguid.h>

#include "vcard/dshow/module.h"
#include "vcard/server/vcard.h"

namespace {

// Set once, at process attach, before any exported function can be called, so later reads need no
// lock.
HMODULE g_module = nullptr;

}  // namespace

namespace zqp::vcard {

HMODULE ServerModule() {
  return g_module;
}

}  // namespace zqp::vcard

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    // Nothing here acts on thread attach or detach, so those calls are turned off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = zqp::vcard::MakeClassFactory(clsid);
  if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  const HRESULT hr = factory->QueryInterface(iid, object);
  // Drops the reference from MakeClassFactory whether or not the query succeeded; on success the
  // caller's own reference remains.
  factory->Release();
  return hr;
}

STDAPI DllCanUnloadNow() {
  // S_FALSE makes COM keep the DLL loaded while any lock is counted.
  return zqp::dshow::ModuleLocks() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  return zqp::vcard::RegisterServer();
}

STDAPI DllUnregisterServer() {
  return zqp::vcard::UnregisterServer();
}
