// The world client's demos: recording what the client received into an ".XDM" data
// file (the client's state when the recording started, then every message), and
// playing such a file back through the client's own message handling.
//
// A demo file is outside data: the playback side checks every entry, count, index and
// size before it uses them, and a bad file ends in a CCException that names the file.
#include "WClientClass.h"

#include "WClass.h"
#include "WMapData.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstdint>

namespace
{
enum
{
	DEMO_VERSION = 0x0101,
	// Object counts the world protocol can carry (16 bits).
	DEMO_MAX_OBJECTS = 0xFFFF,
};

// The bytes of the entry _pName of the data file's current list, found from the start
// of the list; "Corrupt demo-file." from _pFunc when it is missing. The list position
// is restored.
TList_Vector<uint8> ReadDemoEntry(CDataFile* _pDFile, const char* _pName, const char* _pFunc, int32* _pUserData = nullptr)
{
	_pDFile->PushPosition();
	struct CPop
	{
		CDataFile* m_pDFile;
		~CPop()
		{
			try
			{
				m_pDFile->PopPosition();
			}
			catch (CCException&)
			{
			}
		}
	} Pop {_pDFile};
	if (!_pDFile->GetNext(_pName))
		ThrowError_static(_pFunc, "Corrupt demo-file.");
	if (_pUserData)
		*_pUserData = _pDFile->GetUserData();
	return _pDFile->ReadEntry();
}

// A memory file over the bytes of an entry.
class CEntryReader
{
public:
	TList_Vector<uint8> m_lData;
	CCFile m_File;

	explicit CEntryReader(const TList_Vector<uint8>& _lData) : m_lData(_lData)
	{
		m_File.Open(m_lData, FILEMODE_READ | FILEMODE_BINARY);
	}
	int32 Left() { return m_File.Length() - m_File.Pos(); }
	// A 32-bit value; "Corrupt demo-file." from _pFunc when fewer than 4 bytes are left.
	int32 ReadInt32(const char* _pFunc)
	{
		if (Left() < 4)
			ThrowError_static(_pFunc, "Corrupt demo-file.");
		int32 v = 0;
		m_File.ReadLE(v);
		return v;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Demo_Start(const CStr& _FileName)
{
	MSCOPE(CWorld_ClientCore::Demo_Start, WORLD_CLIENT);
	if (m_State != STATE_WORLD && m_State != STATE_PRECACHE && m_State != STATE_INGAME)
		ThrowError("Demo_Start", "No game is running.");
	if (m_DemoState != 0)
		ThrowError("Demo_Start", "A demo is already being recorded or played.");

	const CStr Folder = _FileName.GetPath();
	if (Folder.Len() && !CDiskUtil::CreatePath(Folder))
	{
		ConsoleWrite(CStr("Unable to create path ") + Folder);
		return;
	}

	try
	{
		m_DemoFileName = _FileName;
		m_spDemoFile = new CDataFile;
		if (!m_spDemoFile)
			ThrowMemError("Demo_Start");
		m_spDemoFile->Create(_FileName, 3);
		m_DemoState = 1;
		m_nDemoMessages = 0;

		m_spDemoFile->BeginEntry("DEMO");
		m_spDemoFile->EndEntry(DEMO_VERSION, 0);
		m_spDemoFile->BeginSubDir();
		if (!m_spMapData)
			ThrowError("Demo_Start", "No game is running.");
		m_spMapData->Write(m_spDemoFile);
		Demo_WriteInitialState(m_spDemoFile);
	}
	catch (CCException&)
	{
		m_DemoState = 0;
		if (m_spDemoFile)
		{
			try
			{
				m_spDemoFile->Close();
			}
			catch (CCException&)
			{
			}
		}
		m_spDemoFile = nullptr;
		CDiskUtil::DelFile(_FileName);
		throw;
	}

	ConsoleWrite(CStr("Recording started. (") + _FileName + ")");
	m_spDemoFile->BeginEntry("MESSAGESTREAM");

	// The stream opens with the player record as a difference from an empty one.
	CNetMsg Msg(WNET_PLAYERINFO);
	Msg.AddInt8(0);
	Msg.AddInt8(255);
	Msg.AddInt16(0xFFFF);
	CWC_Player Empty;
	m_spPlayer->DeltaAddToPacket(Msg, Empty);
	Demo_WriteMsg(Msg, 0.0f);
}

void CWorld_ClientCore::Demo_Stop()
{
	MSCOPE(CWorld_ClientCore::Demo_Stop, WORLD_CLIENT);
	if (m_DemoState != 1 || !m_spDemoFile)
		ThrowError("Demo_Stop", "Recording not started.");
	TPtr<CDataFile> spFile = m_spDemoFile;
	m_spDemoFile = nullptr;
	m_DemoState = 0;
	spFile->EndEntry(m_nDemoMessages, 0);
	spFile->EndSubDir();
	spFile->Close();
	ConsoleWrite("Recording ended.");
}

int CWorld_ClientCore::Demo_WriteMsg(const CNetMsg& _Msg, fp32 _Time)
{
	if (!m_spDemoFile)
		ThrowError("Demo_WriteMsg", "Recording not started.");
	CDemoMsgStream::WriteMsg(m_spDemoFile->GetFile().Get(), _Msg, _Time);
	return ++m_nDemoMessages;
}

void CWorld_ClientCore::Demo_WriteInitialState(CDataFile* _pDFile)
{
	MSCOPE(CWorld_ClientCore::Demo_WriteInitialState, WORLD_CLIENT);
	_pDFile->BeginEntry("CLIENT");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		spFile->WriteLE(uint32(m_GameTick));
		spFile->WriteLE(uint32(m_nClientCopies));
		spFile->WriteLE(uint32(m_lspClientExecute.size()));
	}
	_pDFile->EndEntry(0, 0);

	_pDFile->BeginEntry("REGISTRY");
	if (m_spNetReg)
		m_spNetReg->Write(_pDFile->GetFile().Get());
	_pDFile->EndEntry(m_spNetReg ? m_spNetReg->GetNumChildren() : 0, 0);

	_pDFile->BeginEntry("OBJECTS");
	int nObjects = 0;
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int i = 0; i < m_nClientCopies && i < int(m_lspObjects.size()); i++)
		{
			CWObject_Client* pObj = m_lspObjects[size_t(i)].Get();
			if (!pObj || pObj->m_iClass == 0)
				continue;
			MRTC_RuntimeClass_WObject* pRTC = m_spMapData ? m_spMapData->GetResource_Class(pObj->m_iClass) : nullptr;
			if (!pRTC)
				ThrowError("Write_ReadInitialState", "Invalid class found.");
			spFile->WriteLE(int32(i));
			spFile->WriteLE(int32(pObj->m_iClass));
			// The entry's stream has no position of its own: the entry's length is it.
			const int32 Start = _pDFile->GetEntryPos();
			pRTC->m_pfnOnClientSave(pObj, this, spFile.Get(), m_spMapData, 0);
			spFile->WriteLE(int32(_pDFile->GetEntryPos() - Start));
			nObjects++;
		}
	}
	_pDFile->EndEntry(nObjects, 0);

	_pDFile->BeginEntry("CLIENTOBJECTS");
	int nClObjects = 0;
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (size_t i = 0; i < m_lspClientExecute.size(); i++)
		{
			CWObject_ClientExecute* pObj = m_lspClientExecute[i].Get();
			if (!pObj || pObj->m_iClass == 0)
				continue;
			spFile->WriteLE(int32(m_nClientCopies + int(i)));
			spFile->WriteLE(int32(pObj->m_iClass));
			pObj->OnSave(spFile.Get(), m_spMapData, 0);
			nClObjects++;
		}
		CIDHeap Empty(NUM_CLIENTEXECUTE, false);
		if (m_spClientObjectHeap)
			m_spClientObjectHeap->Write(spFile.Get());
		else
			Empty.Write(spFile.Get());
	}
	_pDFile->EndEntry(nClObjects, 0);
}

// ---------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Demo_Get(const CStr& _FileName)
{
	MSCOPE(CWorld_ClientCore::Demo_Get, WORLD_CLIENT);
	LogToSystemLog(CStr("(CWorld_ClientCore::Demo_Get) ") + _FileName);
	if (m_DemoState == 1)
		ThrowError("Demo_Get", "A demo is being recorded.");
	try
	{
		TPtr<CDataFile> spDFile = new CDataFile;
		if (!spDFile)
			ThrowMemError("Demo_Get");
		spDFile->Open(_FileName.Str());
		if (!spDFile->GetNext("DEMO"))
			ThrowError("Demo_Get", "Not a valid demo-file.");
		const int32 Version = spDFile->GetUserData();
		if (Version != DEMO_VERSION)
			ThrowError("Demo_Get",
				CStr("Wrong demo-file version (%.4x should be %.4x)", uint32(Version) & 0xFFFFFFFFu, DEMO_VERSION).Str());
		if (!spDFile->GetSubDir())
			ThrowError("Demo_Get", "Not a valid demo-file.");

		World_Close();
		spCMapData spMapData = new CMapData;
		if (!spMapData)
			ThrowMemError("Demo_Get");
		spMapData->Create(m_spWData);
		spMapData->Read(spDFile);
		spMapData->SetFlags(CMapData::MAPDATA_CLOSED);
		m_spMapData = spMapData;

		Demo_ReadInitialState(spDFile);
		Demo_ReadMsgStream(spDFile);

		m_DemoFileName = _FileName;
		m_DemoState = 2;
		m_State = STATE_INGAME;
		spDFile->Close();
	}
	catch (CCException& _Ex)
	{
		// Nothing of a half-read demo stays: the client has no world and plays nothing.
		const CStr Message(_Ex.GetMessage());
		const CStr Function(_Ex.GetFunction());
		m_DemoState = 0;
		m_State = STATE_CREATED;
		if (m_spDemoStream)
			m_spDemoStream->Clear();
		try
		{
			World_Close();
		}
		catch (CCException&)
		{
		}
		m_lspObjects.clear();
		m_nClientCopies = 0;
		LogToSystemLog(CStr("(CWorld_ClientCore::Demo_Get) %s: %s", _FileName.Str(), Message.Str()));
		throw CCException(this, Function.Str(), MRTC_LOCATION, (Message + " (" + _FileName + ")").Str(), 0);
	}
}

void CWorld_ClientCore::Demo_ReadInitialState(CDataFile* _pDFile)
{
	MSCOPE(CWorld_ClientCore::Demo_ReadInitialState, WORLD_CLIENT);
	const char* const pFunc = "Demo_ReadInitialState";
	if (!m_spMapData)
		ThrowError(pFunc, "Corrupt demo-file.");

	// 1. The slot counts.
	int nCopies = 0;
	int nExecute = 0;
	{
		CEntryReader Client(ReadDemoEntry(_pDFile, "CLIENT", pFunc));
		Client.ReadInt32(pFunc); // the game tick: the first recorded frame sets it
		nCopies = Client.ReadInt32(pFunc);
		nExecute = Client.ReadInt32(pFunc);
		if (nCopies < 0 || nCopies > DEMO_MAX_OBJECTS || nExecute < 0 || nExecute > NUM_CLIENTEXECUTE)
			ThrowError(pFunc, "Corrupt demo-file.");
	}
	World_Init(nCopies, -1, CStr());
	World_InitClientExecuteObjects();

	// 2. The net registry.
	{
		int32 nChildren = 0;
		CEntryReader Reg(ReadDemoEntry(_pDFile, "REGISTRY", pFunc, &nChildren));
		spCRegistry spReg = new CRegistry_Dynamic;
		if (!spReg)
			ThrowMemError(pFunc);
		if (Reg.Left() > 0)
			spReg->Read(&Reg.m_File);
		m_spNetReg = spReg;
		OnRegistryChange();
	}

	// 3. The client copies.
	{
		int32 nRecords = 0;
		CEntryReader Objects(ReadDemoEntry(_pDFile, "OBJECTS", pFunc, &nRecords));
		// Each record takes at least its three 32-bit numbers.
		if (nRecords < 0 || int64(nRecords) * 12 > Objects.Left())
			ThrowError(pFunc, "Corrupt demo-file.");
		for (int r = 0; r < nRecords; r++)
		{
			const int32 iObj = Objects.ReadInt32(pFunc);
			const int32 iClass = Objects.ReadInt32(pFunc);
			if (iObj <= 0 || iObj >= nCopies || iObj >= int(m_lspObjects.size()) || iClass <= 0 || iClass > 0x7FFF)
				ThrowError(pFunc, "Corrupt demo-file.");
			MRTC_RuntimeClass_WObject* pRTC = m_spMapData->GetResource_Class(iClass);
			if (!pRTC)
				ThrowError(pFunc, "Invalid class found.");
			spCWObject_Client spObj = new CWObject_Client;
			if (!spObj)
				ThrowMemError(pFunc);
			spObj->m_pRTC = pRTC;
			spObj->m_iObject = iObj;
			spObj->m_iClass = int16(iClass);
			const int32 Start = Objects.m_File.Pos();
			pRTC->m_pfnOnClientLoad(spObj, this, &Objects.m_File, m_spMapData, 0);
			const int32 nRead = Objects.m_File.Pos() - Start;
			const int32 nStored = Objects.ReadInt32(pFunc);
			if (nRead != nStored)
			{
				const CStr ClassName = m_spMapData->GetResourceName(iClass);
				ThrowError(pFunc, CStr("Corrupt object. (Obj %d, Class %d, ClassName %s, Size %d != %d)", iObj, iClass,
					ClassName.Str(), nRead, nStored).Str());
			}
			// The class's loader may not move the object to another slot or class.
			spObj->m_pRTC = pRTC;
			spObj->m_iObject = iObj;
			spObj->m_iClass = int16(iClass);
			m_lspObjects[size_t(iObj)] = spObj;
		}
		LogToSystemLog(CStr("(CWorld_ClientCore::Demo_ReadInitialState) nObjects %dd", nRecords));
	}

	// 4. The client-execute objects and their ID heap.
	{
		int32 nRecords = 0;
		CEntryReader ClObjects(ReadDemoEntry(_pDFile, "CLIENTOBJECTS", pFunc, &nRecords));
		if (int64(nRecords) * 8 > ClObjects.Left())
			ThrowError(pFunc, "Corrupt demo-file.");
		for (int r = 0; r < nRecords; r++)
		{
			const int32 iObj = ClObjects.ReadInt32(pFunc);
			const int32 iClass = ClObjects.ReadInt32(pFunc);
			const int64 iSlot = int64(iObj) - nCopies;
			if (iSlot < 0 || iSlot >= nExecute || iSlot >= int64(m_lspClientExecute.size()) || iClass <= 0 ||
				iClass > 0x7FFF)
				ThrowError(pFunc, "Corrupt demo-file.");
			TPtr<CWObject_ClientExecute> spObj = new CWObject_ClientExecute;
			if (!spObj)
				ThrowMemError(pFunc);
			spObj->OnLoad(&ClObjects.m_File, m_spMapData, 0);
			MRTC_RuntimeClass_WObject* pRTC = m_spMapData->GetResource_Class(iClass);
			if (!pRTC)
				ThrowError(pFunc, "Invalid class found.");
			spObj->m_pRTC = pRTC;
			spObj->m_iObject = iObj;
			spObj->m_iClass = int16(iClass);
			m_lspClientExecute[size_t(iSlot)] = spObj;
		}
		TPtr<CIDHeap> spHeap = new CIDHeap;
		if (!spHeap)
			ThrowMemError(pFunc);
		if (nRecords < 0)
			spHeap->Create(NUM_CLIENTEXECUTE, false);
		else
		{
			spHeap->Read(&ClObjects.m_File);
			// A heap of another size would hand out IDs without a slot.
			if (spHeap->GetCapacity() != NUM_CLIENTEXECUTE || spHeap->IsGrowable())
				ThrowError(pFunc, "Corrupt demo-file.");
		}
		m_spClientObjectHeap = spHeap;
		LogToSystemLog(CStr("(CWorld_ClientCore::Demo_ReadInitialState) nClObjects %d", nRecords));
	}

	// 5. The derived tables over the copies just read.
	World_Init(-1, -1, CStr());
}

void CWorld_ClientCore::Demo_ReadMsgStream(CDataFile* _pDFile)
{
	if (!m_spDemoStream)
		m_spDemoStream = new CDemoMsgStream;
	m_spDemoStream->Demo_ReadMsgStream(_pDFile);
}

bool CWorld_ClientCore::Demo_Refresh()
{
	MSCOPE(CWorld_ClientCore::Demo_Refresh, WORLD_CLIENT);
	bool bRead = false;
	if (m_DemoState == 2 && m_spDemoStream)
	{
		m_iFrameWrite = 0;
		m_iFrameRead = 0;
		while (m_spDemoStream->HasMore())
		{
			const CNetMsg Msg = m_spDemoStream->GetNextMsg();
			bRead = true;
			Net_OnMessage(Msg);
			if (m_iFrameWrite != 0)
				break;
		}
	}
	m_TickLength = 0.05f;
	return bRead;
}
