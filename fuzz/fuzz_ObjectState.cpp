// Reads arbitrary bytes as the saved forms of world objects: the core data's form with
// resource names (over an open mapping without a manager), the client copy's form with
// indices, the server object's form, and the bytes as text of a physics primitive
// (Phys_AddPrimitive). Any fault must be a CCException, and a refused form changes
// nothing.
#include "TestSystem.h"
#include "WClass.h"
#include "WMapData.h"

#include "MFile.h"

#include <cstring>
#include <string>

namespace
{
template <class F>
void ReadWith(const uint8_t* _pData, size_t _Size, F _Read)
{
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_Size));
	if (_Size)
		memcpy(lBytes.GetBasePtr(), _pData, _Size);
	CCFile File;
	File.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	try
	{
		_Read(&File);
	}
	catch (CCException&)
	{
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	spCMapData spMapData = new CMapData;
	spMapData->Create(nullptr);
	TPtr<CWObject_CoreData> spCD = new CWObject_CoreData;
	ReadWith(_pData, _Size, [&](CCFile* _pFile) { spCD->OnLoad(_pFile, spMapData); });
	spCWObject_Client spCopy = new CWObject_Client;
	ReadWith(_pData, _Size, [&](CCFile* _pFile) { spCopy->OnClientLoad(_pFile); });
	TPtr<CWObject> spObj = new CWObject;
	ReadWith(_pData, _Size, [&](CCFile* _pFile) { spObj->OnLoad(_pFile, spMapData); });
	spObj->GetDump(spMapData);

	const std::string Text =
		_Size ? std::string(reinterpret_cast<const char*>(_pData), strnlen(reinterpret_cast<const char*>(_pData), _Size))
			  : std::string();
	CWO_PhysicsState State;
	try
	{
		spObj->Phys_AddPrimitive(CStr(Text.c_str()), &State);
		State.GetString();
	}
	catch (CCException&)
	{
	}
	return 0;
}
