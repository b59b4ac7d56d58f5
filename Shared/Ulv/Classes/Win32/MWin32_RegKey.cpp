// Registry values through the back end's registry service.
#include "MWin32_RegKey.h"

#include "MRTC_Exception.h"

#include <cstring>

// Raises the CCException of a failing registry call, named after the call.
[[noreturn]] static void Win32_ThrowRegistryError(const char* _pCall, uint32 _Error)
{
	CStr Text = Win32_GetBackend()->GetErrorText(_Error);
	if (Text.Len())
		ThrowError_static(_pCall, CStr("Win32: %s", Text.Str()).Str());
	// Reached only when the back end has no text for the code. The cast prints codes above
	// 0x7FFFFFFF as negative numbers: 0x80070005 appears as -2147024891.
	ThrowError_static(_pCall, CStr("Invalid Win32 error code %d", int(_Error)).Str());
}

namespace
{
// An open key, closed when the scope is left, also by an exception.
class CWin32_OpenKey
{
public:
	// Zero means there is nothing to close.
	HWin32Key m_hKey = 0;
	CWin32_OpenKey() = default;
	// A copy would hold the same handle, and the key would be closed twice.
	CWin32_OpenKey(const CWin32_OpenKey&) = delete;
	CWin32_OpenKey& operator=(const CWin32_OpenKey&) = delete;
	~CWin32_OpenKey()
	{
		if (m_hKey)
			Win32_GetBackend()->Registry_CloseKey(m_hKey);
	}
};
} // namespace

// No key is opened here. Each read or write opens its own and closes it again, so a wrong base
// path shows only at the first such call.
CWin32_RegKey::CWin32_RegKey(int _RootKind, CStr _BasePath) : m_BasePath(_BasePath)
{
	switch (_RootKind)
	{
	case 1: m_hRoot = WIN32_HKEY_CURRENT_USER; break;
	case 2: m_hRoot = WIN32_HKEY_CLASSES_ROOT; break;
	default: m_hRoot = WIN32_HKEY_LOCAL_MACHINE; break;
	}
}

CStr CWin32_RegKey::KeyPath(const char* _pSubKey) const
{
	CStr Path = m_BasePath.IsAnsi() ? m_BasePath : m_BasePath.Ansi();
	if (_pSubKey && *_pSubKey)
	{
		// An empty base path gets no separator, so the path never gains a leading backslash:
		// "Software" with "App" gives "Software\App", "" with "App" gives "App".
		if (Path.Len())
			Path += "\\";
		Path += _pSubKey;
	}
	return Path;
}

void CWin32_RegKey::ReadRegKey(const char* _pSubKey, const char* _pName, int* _pInt, CStr* _pStr, TList_Vector<uint8>* _plData) const
{
	IWin32Backend* pBackend = Win32_GetBackend();
	CStr Path = KeyPath(_pSubKey);
	CWin32_OpenKey Key;
	uint32 Error = pBackend->Registry_OpenKey(m_hRoot, Path.Str(), WIN32_KEY_READ, Key.m_hKey);
	if (Error)
	{
		// The throw below runs the destructor of Key, which must not close whatever a failed call
		// left in the handle.
		Key.m_hKey = 0;
		Win32_ThrowRegistryError("RegOpenKeyEx", Error);
	}

	uint32 Type = 0;
	// Only the type is asked for here, because it decides which target is needed and how the data
	// is fetched.
	Error = pBackend->Registry_QueryValue(Key.m_hKey, _pName, &Type, nullptr, nullptr);
	if (Error)
		Win32_ThrowRegistryError("RegQueryValueEx", Error);

	if (Type == WIN32_REG_SZ || Type == WIN32_REG_BINARY)
	{
		if (!_pStr && !_plData)
			ThrowError_static("CWin32_RegKey::ReadRegKey", "Wrong valuetype");
		// The size comes first so that the buffer can be made to fit; no data is copied yet.
		uint32 Size = 0;
		Error = pBackend->Registry_QueryValue(Key.m_hKey, _pName, nullptr, nullptr, &Size);
		if (Error)
			Win32_ThrowRegistryError("RegQueryValueEx", Error);
		// Keeps the int casts below, and the extra byte of the text buffer, from overflowing.
		if (Size > 0x7FFFFFF0u)
			Win32_ThrowRegistryError("RegQueryValueEx", WIN32ERROR_MORE_DATA);
		if (_pStr)
		{
			// One byte more, so the text is ended even when the value is not.
			TList_Vector<uint8> lBuffer;
			lBuffer.SetLen(int(Size) + 1);
			// Read goes in as the room offered and comes back as the bytes delivered. It offers
			// Size, not Size + 1, so the spare byte is outside what the call may fill.
			uint32 Read = Size;
			Error = pBackend->Registry_QueryValue(Key.m_hKey, _pName, nullptr, lBuffer.GetBasePtr(), &Read);
			if (Error)
				Win32_ThrowRegistryError("RegQueryValueEx", Error);
			const char* pText = reinterpret_cast<const char*>(lBuffer.GetBasePtr());
			// Stops at the first zero byte or after Read bytes, so stored terminators are
			// optional: "ab" with a terminator (Read 3) and "ab" without one (Read 2) both give a
			// length of 2.
			size_t Len = strnlen(pText, Read);
			_pStr->Capture(pText, int(Len));
		}
		else
		{
			_plData->SetLen(int(Size));
			uint32 Read = Size;
			// An empty value leaves the list without a first element to point at, so null is
			// passed instead.
			Error = pBackend->Registry_QueryValue(Key.m_hKey, _pName, nullptr, Size ? _plData->GetBasePtr() : nullptr, &Read);
			if (Error)
				Win32_ThrowRegistryError("RegQueryValueEx", Error);
		}
	}
	else if (Type == WIN32_REG_DWORD || Type == WIN32_REG_DWORD_BIG_ENDIAN)
	{
		if (!_pInt)
			ThrowError_static("CWin32_RegKey::ReadRegKey", "Wrong valuetype");
		// The zeros stand in for bytes a shorter value does not deliver. As an example, 300 is
		// stored as 2C 01 00 00 in the little-endian type and as 00 00 01 2C in the big-endian
		// one.
		uint8 Bytes[4] = {0, 0, 0, 0};
		uint32 Read = 4;
		Error = pBackend->Registry_QueryValue(Key.m_hKey, _pName, nullptr, Bytes, &Read);
		if (Error)
			Win32_ThrowRegistryError("RegQueryValueEx", Error);
		// Stored little-endian, or most significant byte first for the big-endian type.
		uint32 Value = (Type == WIN32_REG_DWORD)
			? uint32(Bytes[0]) | (uint32(Bytes[1]) << 8) | (uint32(Bytes[2]) << 16) | (uint32(Bytes[3]) << 24)
			: uint32(Bytes[3]) | (uint32(Bytes[2]) << 8) | (uint32(Bytes[1]) << 16) | (uint32(Bytes[0]) << 24);
		*_pInt = int(Value);
	}
	else
		ThrowError_static("CWin32_RegKey::ReadRegKey", "Unknown valuetype");
}

void CWin32_RegKey::WriteRegKey(const char* _pSubKey, const char* _pName, const int* _pInt, const CStr* _pStr,
	const TList_Vector<uint8>* _plData) const
{
	// Checked first, so a call with nothing to write leaves no empty key behind.
	if (!_pInt && !_pStr && !_plData)
		ThrowError_static("CWin32_RegKey::WriteRegKey", "Nothing to write");

	IWin32Backend* pBackend = Win32_GetBackend();
	CStr Path = KeyPath(_pSubKey);
	CWin32_OpenKey Key;
	uint32 Error =
		pBackend->Registry_CreateKey(m_hRoot, Path.Str(), WIN32_REG_OPTION_NON_VOLATILE, WIN32_KEY_WRITE, Key.m_hKey, nullptr);
	if (Error)
	{
		// As in ReadRegKey, the handle is cleared so that unwinding does not close it.
		Key.m_hKey = 0;
		Win32_ThrowRegistryError("RegCreateKeyEx", Error);
	}

	if (_pInt)
	{
		uint32 Value = uint32(*_pInt);
		// Split by shifts, so the stored order does not depend on the machine: 300 becomes 2C 01
		// 00 00. A negative value survives the round trip, as -1 is written as FF FF FF FF and
		// cast back to int when read.
		uint8 Bytes[4] = {uint8(Value), uint8(Value >> 8), uint8(Value >> 16), uint8(Value >> 24)};
		Error = pBackend->Registry_SetValue(Key.m_hKey, _pName, WIN32_REG_DWORD, Bytes, 4);
	}
	else if (_pStr)
	{
		// The local copy keeps the characters alive during the call.
		CStr Text = _pStr->IsAnsi() ? *_pStr : _pStr->Ansi();
		Error = pBackend->Registry_SetValue(Key.m_hKey, _pName, WIN32_REG_SZ, reinterpret_cast<const uint8*>(Text.Str()), uint32(Text.Len()));
	}
	else
		Error = pBackend->Registry_SetValue(Key.m_hKey, _pName, WIN32_REG_BINARY, _plData->Len() ? _plData->GetBasePtr() : nullptr,
			uint32(_plData->Len()));
	// Checks whichever of the three writes was made; Key closes the handle on both ways out.
	if (Error)
		Win32_ThrowRegistryError("RegSetValueEx", Error);
}

// Only the int target is offered, so a text or binary value raises "Wrong valuetype" and is not
// converted. A failing registry call throws too, so callers that want a default must catch it.
int CWin32_RegKey::ReadInt(const char* _pSubKey, const char* _pName) const
{
	int Value = 0;
	ReadRegKey(_pSubKey, _pName, &Value, nullptr, nullptr);
	return Value;
}

CStr CWin32_RegKey::ReadStr(const char* _pSubKey, const char* _pName) const
{
	CStr Value;
	ReadRegKey(_pSubKey, _pName, nullptr, &Value, nullptr);
	return Value;
}

// A text value is accepted as well and arrives as its raw bytes, including a stored terminator,
// since only the text target is cut at the first zero.
TList_Vector<uint8> CWin32_RegKey::ReadData(const char* _pSubKey, const char* _pName) const
{
	TList_Vector<uint8> lData;
	ReadRegKey(_pSubKey, _pName, nullptr, nullptr, &lData);
	return lData;
}

void CWin32_RegKey::WriteInt(const char* _pSubKey, const char* _pName, int _Value) const
{
	WriteRegKey(_pSubKey, _pName, &_Value, nullptr, nullptr);
}

void CWin32_RegKey::WriteStr(const char* _pSubKey, const char* _pName, const char* _pValue) const
{
	CStr Value(_pValue ? _pValue : "");
	WriteRegKey(_pSubKey, _pName, nullptr, &Value, nullptr);
}

void CWin32_RegKey::WriteStr(const char* _pSubKey, const char* _pName, const CStr& _Value) const
{
	WriteRegKey(_pSubKey, _pName, nullptr, &_Value, nullptr);
}

// An empty list still writes a value, one of zero bytes, because the check for a source looks at
// the pointer and not at the length.
void CWin32_RegKey::WriteData(const char* _pSubKey, const char* _pName, const TList_Vector<uint8>& _lData) const
{
	WriteRegKey(_pSubKey, _pName, nullptr, nullptr, &_lData);
}
