// The in-process COM server around the virtual driver: module entry, the class factory and
// the exports COM looks up (DllGetClassObject, DllCanUnloadNow).
#include <windows.h>

#include <new>

#include "drivers/virtual/DriverIds.h"
#include "drivers/virtual/VirtualAsio.h"

namespace zva {
namespace {

class ClassFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object: counting it keeps the module loaded while COM holds it.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++serverLocks); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--serverLocks); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // deliberate: owned by its COM references from here (Release frees it), not by a type.
        VirtualAsio* driver = new (std::nothrow) VirtualAsio();
        if (driver == nullptr)
            return E_OUTOFMEMORY;
        const HRESULT result = driver->QueryInterface(riid, object);
        driver->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            ++serverLocks;
        else
            --serverLocks;
        return S_OK;
    }
};

ClassFactory factory;

} // namespace
} // namespace zva

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        zva::moduleInstance = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, zva::kClassId))
        return CLASS_E_CLASSNOTAVAILABLE;
    return zva::factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() {
    return zva::liveObjects.load() == 0 && zva::serverLocks.load() == 0 ? S_OK : S_FALSE;
}
