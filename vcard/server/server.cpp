// The entry points of zqpvcard.dll (listed in zqpvcard.def).
#include "vcard/dshow/dshow_os.h"

// The GUIDs of vcard.h are defined here, once.
#include <initguid.h>

#include "vcard/dshow/module.h"
#include "vcard/server/class_factory.h"
#include "vcard/server/registration.h"
#include "vcard/server/vcard.h"

namespace {

// Answers COM's calls for class objects, unloading and registration by handing each to the module
// that does the work. The handle saved at process attach later gives registration the DLL's own
// path.
HMODULE g_module = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const zqp::ComPtr<IClassFactory> factory = zqp::vcard::MakeClassFactory(clsid);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  // The local reference goes on return, so the caller holds only the one added here.
  return factory->QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() {
  return zqp::dshow::ModuleLocks() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short; registering it would name a wrong file.
  if (length == 0 || length >= MAX_PATH) return E_UNEXPECTED;
  return zqp::vcard::RegisterServer(path);
}

STDAPI DllUnregisterServer() {
  return zqp::vcard::UnregisterServer();
}
