// Runs code the engine schedules on its own (a promise job that throws) in a global's realm and logs
// what it throws. Derives from an engine class, so this file is built without RTTI.
#include "JSRuntime.h"

namespace Tessera3D {

namespace {

class CJSEnvironmentPreparer final : public js::ScriptEnvironmentPreparer {
public:
    explicit CJSEnvironmentPreparer(CJSRuntime* pRuntime) : m_pRuntime(pRuntime) {}

    void invoke(JS::HandleObject global, Closure& closure) override {
        JSContext* cx = m_pRuntime->GetContext();
        JSAutoRealm realm(cx, global);
        if (!closure(cx)) m_pRuntime->HandleError();
    }

private:
    CJSRuntime* m_pRuntime;
};

} // namespace

js::ScriptEnvironmentPreparer* NewScriptEnvironmentPreparer(CJSRuntime* pRuntime) {
    return new CJSEnvironmentPreparer(pRuntime);
}

void DeleteScriptEnvironmentPreparer(js::ScriptEnvironmentPreparer* pPreparer) {
    delete static_cast<CJSEnvironmentPreparer*>(pPreparer);
}

} // namespace Tessera3D
