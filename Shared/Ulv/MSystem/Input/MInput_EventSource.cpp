// The scripted event source: devices whose events are pushed by their user.
#include "Input/MInput_EventSource.h"

#include "MRTC_Exception.h"

#include <cstring>

// ---------------------------------------------------------------------------------
// CInputScriptedDevice
// ---------------------------------------------------------------------------------
CInputScriptedDevice::CInputScriptedDevice()
	: m_bAttached(true), m_bAcquired(false), m_bLost(false), m_bOverflow(false), m_BufferSize(0), m_bHasFormat(false),
	  m_hWnd(nullptr), m_CoopFlags(0), m_nAcquires(0), m_Sequence(0)
{
	for (int i = 0; i < INPUTOP_COUNT; i++)
		m_lFailures[i] = 0;
}

bool CInputScriptedDevice::Push(uint32 _Offset, uint32 _Data, uint32 _TimeMs)
{
	// This drop leaves the overflow flag alone; only a full buffer sets it.
	if (!m_bAcquired)
		return false;
	// With a buffer size of 2 the third push is lost and the two older events stay. At the initial
	// size of 0 the very first push already counts as an overflow.
	if (m_lEvents.Len() >= m_BufferSize)
	{
		m_bOverflow = true;
		return false;
	}
	CInputDeviceEvent Event(_Offset, _Data, _TimeMs);
	// Incremented before use, so the first event gets 1. Dropped events return earlier and leave
	// no gap in the numbers.
	Event.m_Sequence = ++m_Sequence;
	m_lEvents.Add(Event);
	return true;
}

void CInputScriptedDevice::Lose()
{
	// The overflow flag goes together with the events it spoke of, so the next read has just the
	// loss to report.
	m_bAcquired = false;
	m_bLost = true;
	m_lEvents.Clear();
	m_bOverflow = false;
}

void CInputScriptedDevice::SetFailure(EInputDeviceOp _Op, uint32 _Result)
{
	if (_Op >= 0 && _Op < INPUTOP_COUNT)
		m_lFailures[_Op] = _Result;
}

uint32 CInputScriptedDevice::GetCapabilities(CInputDeviceCaps& _Caps)
{
	if (m_lFailures[INPUTOP_GETCAPS])
		return m_lFailures[INPUTOP_GETCAPS];
	_Caps = m_Caps;
	// The attached bit is worked out from m_bAttached at each call, whatever m_Caps holds, so a
	// change of m_bAttached shows at the next query.
	if (m_bAttached)
		_Caps.m_Flags |= INPUTCAPS_ATTACHED;
	else
		_Caps.m_Flags &= ~uint32(INPUTCAPS_ATTACHED);
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::GetDeviceInfo(CInputDeviceInfo& _Info)
{
	_Info = m_Info;
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::SetBufferSize(int _nEvents)
{
	if (m_lFailures[INPUTOP_SETBUFFERSIZE])
		return m_lFailures[INPUTOP_SETBUFFERSIZE];
	if (_nEvents < 0)
		return INPUTRESULT_INVALIDPARAM;
	m_BufferSize = _nEvents;
	// Shrinking cuts from the end, so the oldest events survive. The overflow flag is not set for
	// events removed here.
	while (m_lEvents.Len() > m_BufferSize)
		m_lEvents.Del(m_lEvents.Len() - 1);
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::SetDataFormat(const CInputDataFormat& _Format)
{
	if (m_lFailures[INPUTOP_SETDATAFORMAT])
		return m_lFailures[INPUTOP_SETDATAFORMAT];
	if (m_bAcquired)
		return 0x800700AA; // the device is acquired
	// A format must fit its objects into its state, on 4-byte boundaries for values.
	if (_Format.m_DataSize % 4 != 0 || _Format.m_nObjects < 0 || _Format.m_nObjects > CInputDataFormat::MAX_OBJECTS)
		return INPUTRESULT_INVALIDPARAM;
	for (int i = 0; i < _Format.m_nObjects; i++)
	{
		const CInputDataFormat::CObjectFormat& Obj = _Format.m_lObjects[i];
		// With a data size of 16, offset 12 is the last that fits (12 + 4 = 16); 14 fails the
		// alignment and 16 the size.
		if (Obj.m_Offset % 4 != 0 || Obj.m_Offset + 4 > _Format.m_DataSize)
			return INPUTRESULT_INVALIDPARAM;
		if (Obj.m_Kind != INPUTOBJ_AXIS && Obj.m_Kind != INPUTOBJ_BUTTON && Obj.m_Kind != INPUTOBJ_POV)
			return INPUTRESULT_INVALIDPARAM;
	}
	// Stored only after every object has passed, so a refused format leaves the previous one in
	// force.
	m_Format = _Format;
	m_bHasFormat = true;
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::SetCooperativeLevel(void* _hWnd, uint32 _Flags)
{
	if (m_lFailures[INPUTOP_SETCOOPLEVEL])
		return m_lFailures[INPUTOP_SETCOOPLEVEL];
	if (!_hWnd)
		return INPUTRESULT_INVALIDPARAM;
	m_hWnd = _hWnd;
	m_CoopFlags = _Flags;
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::Acquire()
{
	if (m_lFailures[INPUTOP_ACQUIRE])
		return m_lFailures[INPUTOP_ACQUIRE];
	// A format must be set before the first Acquire, and again after CreateDevice, which takes it
	// away.
	if (!m_bHasFormat)
		return INPUTRESULT_INVALIDPARAM;
	// Only the change from unacquired to acquired is counted; a repeated Acquire succeeds without
	// raising the number.
	if (!m_bAcquired)
		m_nAcquires++;
	m_bAcquired = true;
	// Acquiring again before a read cancels the pending report, so the reader then never sees that
	// loss.
	m_bLost = false;
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::Unacquire()
{
	// Unlike Lose, this keeps the buffered events and reports no lost input. The events can be
	// read once the device is acquired again.
	m_bAcquired = false;
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::QueryPolledInterface()
{
	if (m_lFailures[INPUTOP_QUERYPOLLED])
		return m_lFailures[INPUTOP_QUERYPOLLED];
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::Poll()
{
	if (m_lFailures[INPUTOP_POLL])
		return m_lFailures[INPUTOP_POLL];
	return m_bAcquired ? INPUTRESULT_OK : INPUTRESULT_NOTACQUIRED;
}

uint32 CInputScriptedDevice::GetDeviceState(void* _pData, int _Size)
{
	if (!_pData || _Size < 0)
		return INPUTRESULT_INVALIDPARAM;
	if (!m_bAcquired)
		return INPUTRESULT_NOTACQUIRED;
	// The state is all zero whatever was pushed; pushed events reach the reader through
	// GetDeviceData alone.
	memset(_pData, 0, size_t(_Size));
	return INPUTRESULT_OK;
}

uint32 CInputScriptedDevice::GetDeviceData(CInputDeviceEvent* _pEvents, int& _nEvents)
{
	// _nEvents carries the room in and the number of events out. It is set to 0 at once so that
	// each early return reports no events.
	int nRoom = _nEvents;
	_nEvents = 0;
	if (m_lFailures[INPUTOP_GETDEVICEDATA])
		return m_lFailures[INPUTOP_GETDEVICEDATA];
	// Must come before the acquired test: Lose also clears m_bAcquired, so in the other order the
	// loss would be hidden behind "not acquired". Clearing the flag makes later reads give that
	// second result.
	if (m_bLost)
	{
		m_bLost = false;
		return INPUTRESULT_INPUTLOST;
	}
	if (!m_bAcquired)
		return INPUTRESULT_NOTACQUIRED;
	if (!_pEvents || nRoom < 0)
		return INPUTRESULT_INVALIDPARAM;
	int n = (m_lEvents.Len() < nRoom) ? m_lEvents.Len() : nRoom;
	for (int i = 0; i < n; i++)
		_pEvents[i] = m_lEvents[i];
	// Only the events handed out are removed. With 5 buffered and room for 3, the other 2 wait for
	// the next read.
	if (n > 0)
		m_lEvents.Delx(0, n, true);
	_nEvents = n;
	// An overflow comes with valid events, so the caller must still use the _nEvents entries. It
	// is reported by the first read after the loss, even if that read does not empty the buffer.
	uint32 Result = m_bOverflow ? INPUTRESULT_BUFFEROVERFLOW : INPUTRESULT_OK;
	m_bOverflow = false;
	return Result;
}

uint32 CInputScriptedDevice::EnumObjects(uint32 _KindMask, TList_Vector<CInputDeviceObject>& _lObjects)
{
	// Matches are appended and the caller's list is not cleared. An object is reported when it
	// shares at least one bit with the mask.
	for (int i = 0; i < m_lObjects.Len(); i++)
		if (m_lObjects[i].m_Type & _KindMask)
			_lObjects.Add(m_lObjects[i]);
	return INPUTRESULT_OK;
}

// ---------------------------------------------------------------------------------
// CInputEventSource
// ---------------------------------------------------------------------------------
CInputEventSource::CInputEventSource() : m_MaxVersion(0x0700), m_nOpens(0), m_NextJoystickID(INPUTDEVICE_ID_JOYSTICK)
{
}

CInputScriptedDevice* CInputEventSource::AddDevice(uint32 _ID, uint32 _DevType, const char* _pInstance, const char* _pProduct)
{
	TPtr<CInputScriptedDevice> spDevice = new CInputScriptedDevice;
	if (!spDevice)
		ThrowMemError("CInputEventSource::AddDevice");
	spDevice->m_Info.m_DeviceID = _ID;
	spDevice->m_Info.m_DevType = _DevType;
	spDevice->m_Info.m_InstanceName = _pInstance;
	spDevice->m_Info.m_ProductName = _pProduct;
	spDevice->m_Caps.m_DevType = _DevType;
	// The list's reference keeps the device alive after spDevice goes out of scope, which is what
	// makes the returned plain pointer usable.
	m_lspDevices.Add(spDevice);
	return spDevice;
}

CInputScriptedDevice* CInputEventSource::AddKeyboard()
{
	CInputScriptedDevice* pDevice = AddDevice(INPUTDEVICE_ID_KEYBOARD, INPUTDEVICE_TYPE_KEYBOARD, "Keyboard", "Keyboard");
	pDevice->m_Caps.m_nButtons = 128;
	return pDevice;
}

CInputScriptedDevice* CInputEventSource::AddMouse()
{
	CInputScriptedDevice* pDevice = AddDevice(INPUTDEVICE_ID_MOUSE, INPUTDEVICE_TYPE_MOUSE, "Mouse", "Mouse");
	pDevice->m_Caps.m_nAxes = 3;
	pDevice->m_Caps.m_nButtons = 8;
	return pDevice;
}

CInputScriptedDevice* CInputEventSource::AddJoystick(const CStr& _Name, int _nAxes, int _nButtons, int _nPOVs)
{
	// The counter moves on with each joystick, so no two get the same id from here; the first gets
	// INPUTDEVICE_ID_JOYSTICK itself.
	CInputScriptedDevice* pDevice = AddDevice(m_NextJoystickID++, INPUTDEVICE_TYPE_JOYSTICK, _Name.Str(), _Name.Str());
	pDevice->m_Caps.m_nAxes = uint32(_nAxes < 0 ? 0 : _nAxes);
	pDevice->m_Caps.m_nButtons = uint32(_nButtons < 0 ? 0 : _nButtons);
	pDevice->m_Caps.m_nPOVs = uint32(_nPOVs < 0 ? 0 : _nPOVs);
	// The attached bit is left out because GetCapabilities adds it.
	pDevice->m_Caps.m_Flags = INPUTCAPS_POLLEDDEVICE;
	static const char* const s_lAxisNames[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation", "Slider", "Dial"};
	// Axes alone get object entries; buttons and POVs appear just as counts. The ninth axis (i =
	// 8) is past the name table and becomes "Axis 8". A negative count adds nothing.
	for (int i = 0; i < _nAxes; i++)
	{
		CInputDeviceObject Obj;
		Obj.m_Type = INPUTOBJ_ABSAXIS;
		Obj.m_Name = (i < 8) ? CStr(s_lAxisNames[i]) : CStr("Axis %d", i);
		pDevice->m_lObjects.Add(Obj);
	}
	return pDevice;
}

CInputScriptedDevice* CInputEventSource::FindDevice(uint32 _DeviceID) const
{
	// With a repeated id, such as after two AddKeyboard calls, the device added first is the one
	// found and opened.
	for (int i = 0; i < m_lspDevices.Len(); i++)
		if (m_lspDevices[i]->m_Info.m_DeviceID == _DeviceID)
			return m_lspDevices[i];
	return nullptr;
}

uint32 CInputEventSource::Open(void*, uint32 _Version)
{
	// At the initial limit of 0x0700, a request for 0x0800 is refused and not counted, while
	// 0x0700 and below pass.
	if (_Version > m_MaxVersion)
		return INPUTRESULT_OLDVERSION;
	m_nOpens++;
	return INPUTRESULT_OK;
}

uint32 CInputEventSource::CreateDevice(uint32 _DeviceID, TPtr<IInputDevice>& _spDevice)
{
	// Cleared first so that the caller holds no stale device when creation fails.
	_spDevice = nullptr;
	CInputScriptedDevice* pDevice = FindDevice(_DeviceID);
	if (!pDevice)
		return INPUTRESULT_DEVICENOTREG;
	if (pDevice->m_lFailures[INPUTOP_CREATE])
		return pDevice->m_lFailures[INPUTOP_CREATE];
	// A device opened again starts over: unacquired, empty and without a format.
	pDevice->m_bAcquired = false;
	// The buffer size, forced failures, acquire count and event numbering are not reset and carry
	// over to the new opening.
	pDevice->m_bLost = false;
	pDevice->m_bOverflow = false;
	pDevice->m_bHasFormat = false;
	pDevice->m_lEvents.Clear();
	// The source's own object is handed out, not a copy, so events pushed through the pointer from
	// AddDevice reach this reader. Opening the same id twice gives two references to one shared
	// state.
	_spDevice = pDevice;
	return INPUTRESULT_OK;
}

uint32 CInputEventSource::EnumDevices(uint32 _DevType, bool _bAttachedOnly, TList_Vector<CInputDeviceInfo>& _lDevices)
{
	for (int i = 0; i < m_lspDevices.Len(); i++)
	{
		const CInputScriptedDevice& Device = *m_lspDevices[i];
		// The type must match exactly, with no wildcard value. Results are appended in the order
		// the devices were added.
		if (Device.m_Info.m_DevType != _DevType)
			continue;
		if (_bAttachedOnly && !Device.m_bAttached)
			continue;
		_lDevices.Add(Device.m_Info);
	}
	return INPUTRESULT_OK;
}
