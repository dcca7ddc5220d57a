/*
 * Manages the interfaces and lifetime of the base handler and supplies its default answers.
 * TakeOver stores the property set and queries the control interface from it, which event and
 * flash calls then use. Family classes override the signal queries and Initialize.
 */
#include "device/property_handler.h"

#include <utility>

#include "ks/ks_access.h"

namespace zqp {

CZQPropertyHandler::~CZQPropertyHandler() {
  // The frame ends every job before it destroys a handler; a worker still
  // running here would otherwise outlive its handler.
  if (m_job.worker.joinable()) {
    // The flag goes up before the join because ReadFlash looks at it before each block; joining
    // first would wait for the reading to run its full length.
    m_job.abort.store(1);
    m_job.worker.join();
  }
  m_propertySet.Reset();
  m_control.Reset();
}

std::int32_t CZQPropertyHandler::GetDeviceType() {
  return m_deviceType;
}

void CZQPropertyHandler::TakeOver(ComPtr<IKsPropertySet> propertySet) {
  m_propertySet = std::move(propertySet);
  QueryInto(m_propertySet.Get(), IID_IKsControl, m_control);
}

HRESULT CZQPropertyHandler::EnableEventNotify(const GUID* eventSet, ULONG eventId, HANDLE event) {
  if (Control() == nullptr) return E_POINTER;
  if (eventSet == nullptr) return E_POINTER;
  return ks::EnableEvent(Control(), *eventSet, eventId, event);
}

// S_FALSE is a success code, so FAILED() does not treat this default as an error.
HRESULT CZQPropertyHandler::IsSignalPresent() {
  return S_FALSE;
}
HRESULT CZQPropertyHandler::IsSignalChanged() {
  return S_FALSE;
}
HRESULT CZQPropertyHandler::IsSignalProgressive() {
  return S_FALSE;
}
HRESULT CZQPropertyHandler::GetSignalFormat(std::int32_t*, std::int32_t*, std::int32_t*) {
  return S_FALSE;
}
HRESULT CZQPropertyHandler::Initialize() {
  return S_OK;
}
void CZQPropertyHandler::Uninitialize() {}

CZQVideoPropertyHandler::~CZQVideoPropertyHandler() {
  m_videoProcAmp.Reset();
}

void CZQVideoPropertyHandler::Uninitialize() {
  m_videoProcAmp.Reset();
}

// Needs the property set, so TakeOver has to come first.
HRESULT CZQVideoPropertyHandler::AcquireVideoProcAmp() {
  return QueryInto(PropertySet(), IID_IAMVideoProcAmp, m_videoProcAmp);
}

}  // namespace zqp
