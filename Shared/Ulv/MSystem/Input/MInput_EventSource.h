// The scripted event source: the default device source of the input back end. It
// holds devices that tests (or a real platform source later) add and push events
// into; the back end reads them through the same buffered-read path a hardware
// device would give. Devices behave as buffered devices do: events pushed while a
// device is not acquired are dropped, a full buffer loses events and reports an
// overflow at the next read, and a lost device reports lost input once and must be
// acquired again.
//
// To make the back end use a particular source, register it as
// "SYSTEM.INPUTDEVICESOURCE" before the devices are created.
#ifndef MINPUT_EVENTSOURCE_H
#define MINPUT_EVENTSOURCE_H

#include "Input/MInput_DInput.h"

// Operations of a scripted device whose result can be forced (SetFailure).
enum EInputDeviceOp
{
	INPUTOP_CREATE = 0,
	INPUTOP_GETCAPS,
	INPUTOP_SETBUFFERSIZE,
	INPUTOP_SETDATAFORMAT,
	INPUTOP_SETCOOPLEVEL,
	INPUTOP_ACQUIRE,
	INPUTOP_QUERYPOLLED,
	INPUTOP_POLL,
	INPUTOP_GETDEVICEDATA,
	INPUTOP_COUNT,
};

class CInputScriptedDevice : public IInputDevice
{
public:
	CInputDeviceInfo m_Info;
	CInputDeviceCaps m_Caps;
	bool m_bAttached;
	bool m_bAcquired;
	bool m_bLost;         // the next read reports lost input
	bool m_bOverflow;     // events were lost since the last read
	int m_BufferSize;     // 0 until set: nothing is buffered
	bool m_bHasFormat;
	CInputDataFormat m_Format;
	void* m_hWnd;         // as given to SetCooperativeLevel
	uint32 m_CoopFlags;
	int m_nAcquires;      // successful Acquire calls
	uint32 m_Sequence;
	TList_Vector<CInputDeviceEvent> m_lEvents;   // buffered, oldest first
	TList_Vector<CInputDeviceObject> m_lObjects; // what EnumObjects reports
	uint32 m_lFailures[INPUTOP_COUNT];           // forced results, 0: behave normally

	CInputScriptedDevice();

	// ---- Scripting ----
	// Buffers an event (time stamp in milliseconds). False when it was dropped: not
	// acquired, or the buffer is full (the overflow is then reported).
	bool Push(uint32 _Offset, uint32 _Data, uint32 _TimeMs);
	// Keyboard: scan code 0-255 down or up.
	bool PushKey(int _ScanCode, bool _bDown, uint32 _TimeMs) { return Push(uint32(_ScanCode), _bDown ? 0x80 : 0, _TimeMs); }
	// The device loses its acquisition and buffered events (focus taken away).
	void Lose();
	// Forces the result of an operation (0 returns it to normal).
	void SetFailure(EInputDeviceOp _Op, uint32 _Result);
	int GetNumBuffered() const { return m_lEvents.Len(); }

	// ---- IInputDevice ----
	uint32 GetCapabilities(CInputDeviceCaps& _Caps) override;
	uint32 GetDeviceInfo(CInputDeviceInfo& _Info) override;
	uint32 SetBufferSize(int _nEvents) override;
	uint32 SetDataFormat(const CInputDataFormat& _Format) override;
	uint32 SetCooperativeLevel(void* _hWnd, uint32 _Flags) override;
	uint32 Acquire() override;
	uint32 Unacquire() override;
	uint32 QueryPolledInterface() override;
	uint32 Poll() override;
	uint32 GetDeviceState(void* _pData, int _Size) override;
	uint32 GetDeviceData(CInputDeviceEvent* _pEvents, int& _nEvents) override;
	uint32 EnumObjects(uint32 _KindMask, TList_Vector<CInputDeviceObject>& _lObjects) override;
};

class CInputEventSource : public IInputDeviceSource
{
public:
	TList_Vector<TPtr<CInputScriptedDevice>> m_lspDevices;
	uint32 m_MaxVersion;  // Open succeeds for versions up to this; 0x0700 at start
	int m_nOpens;         // successful Open calls
	uint32 m_NextJoystickID;

	CInputEventSource();

	// Adds the system keyboard / mouse (ids INPUTDEVICE_ID_KEYBOARD / _MOUSE) and
	// returns it (owned by the source).
	CInputScriptedDevice* AddKeyboard();
	CInputScriptedDevice* AddMouse();
	// Adds an attached joystick with the given objects (counts as reported; the back
	// end uses at most 8 axes, 12 buttons and 4 POVs).
	CInputScriptedDevice* AddJoystick(const CStr& _Name, int _nAxes, int _nButtons, int _nPOVs);
	// The device of an id, or null.
	CInputScriptedDevice* FindDevice(uint32 _DeviceID) const;

	// ---- IInputDeviceSource ----
	uint32 Open(void* _hInstance, uint32 _Version) override;
	uint32 CreateDevice(uint32 _DeviceID, TPtr<IInputDevice>& _spDevice) override;
	uint32 EnumDevices(uint32 _DevType, bool _bAttachedOnly, TList_Vector<CInputDeviceInfo>& _lDevices) override;

protected:
	CInputScriptedDevice* AddDevice(uint32 _ID, uint32 _DevType, const char* _pInstance, const char* _pProduct);
};

#endif
