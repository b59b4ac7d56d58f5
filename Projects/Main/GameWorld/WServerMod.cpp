/*
 * Stores the game-control object's state in one checksummed file per profile and save name, and
 * keeps the RPG templates added while a world is open. On a save the object writes into a memory
 * buffer, Encode scrambles and signs that, and WriteReplacing swaps the result in through a
 * temporary file. A load runs the other way: ReadSave and Decode must succeed before OnLoad sees a
 * byte, unless the caller hands over the payload itself. Encode and Decode mirror each other and
 * have to change together.
 */
#include "WServerMod.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "WObjCore.h"

#include <fcntl.h>
#include <unistd.h>

MRTC_IMPLEMENT_DYNAMIC(CWServer_Quorvel, CWorld_ServerCore);

// ---------------------------------------------------------------------------------
// CCrcCheck
// ---------------------------------------------------------------------------------
void CCrcCheck::Update(uint8 _Byte)
{
	uint32 Byte = _Byte;
	for (int i = 0; i < 8; i++)
	{
		// 0x14002 is 0xA001 shifted left by one, because the XOR comes before the shift here. From
		// state 0, byte 0x01 gives 0xA001 after the first bit and 0xC0C1 after all eight.
		if ((m_State ^ Byte) & 1)
			m_State ^= 0x14002;
		m_State >>= 1;
		Byte >>= 1;
	}
}

void CCrcCheck::GetBytes(uint8 _aBytes[4]) const
{
	for (int i = 0; i < 4; i++)
		_aBytes[i] = uint8(m_State >> (8 * i));
}

// ---------------------------------------------------------------------------------
// The save-file format
// ---------------------------------------------------------------------------------
namespace NQuorvelSave
{
bool IsUsableName(const CStr& _Name)
{
	if (_Name.Len() == 0)
		return false;
	const char* p = _Name.Str();
	return !strchr(p, '\\') && !strchr(p, '/') && !strstr(p, "..");
}

bool IsPlainName(const CStr& _Name)
{
	if (!IsUsableName(_Name) || _Name == ".")
		return false;
	// Trim changes the string in place, so a copy is trimmed and compared; a name with outer
	// blanks then differs and is refused.
	CStr Trimmed = _Name;
	Trimmed.Trim();
	return Trimmed == _Name;
}

CStr CurrentProfile()
{
	TPtr<CSystem> spSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
	CRegistry* pOptions = spSystem ? spSystem->GetOptions(false) : nullptr;
	if (!pOptions)
		return CStr();
	const CStr Profile = pOptions->GetValue("CURRENT_PROFILE");
	return IsUsableName(Profile) ? Profile : CStr();
}

CStr SavePath(const CStr& _SaveFolder, const CStr& _Profile, const CStr& _SaveName)
{
	return _SaveFolder + _Profile + "\\" + _SaveName + ".xrg";
}

TList_Vector<uint8> Encode(const TList_Vector<uint8>& _lPayload)
{
	const int n = _lPayload.Len();
	TList_Vector<uint8> lFile;
	lFile.SetLen(n + SIGNATURE_SIZE);
	CCrcCheck Crc;
	for (int i = 0; i < n; i++)
	{
		// The checksum takes the byte before scrambling. A payload of the single byte 0x01 becomes
		// the file A4 C1 C0 00 00.
		Crc.Update(_lPayload[i]);
		lFile[i] = uint8(_lPayload[i] ^ SCRAMBLE);
	}
	uint8 aSig[4];
	Crc.GetBytes(aSig);
	for (int i = 0; i < SIGNATURE_SIZE; i++)
		lFile[n + i] = aSig[i];
	return lFile;
}

TList_Vector<uint8> Decode(const TList_Vector<uint8>& _lFile)
{
	const int nFile = _lFile.Len();
	// Keeps n from going negative below. A file of exactly 4 bytes passes this test and is an
	// empty payload, whose signature is four zero bytes.
	if (nFile < SIGNATURE_SIZE)
		ThrowError_static("World_Load", "Corrupt signature for save game.");
	const int n = nFile - SIGNATURE_SIZE;
	TList_Vector<uint8> lPayload;
	lPayload.SetLen(n);
	CCrcCheck Crc;
	for (int i = 0; i < n; i++)
	{
		lPayload[i] = uint8(_lFile[i] ^ SCRAMBLE);
		// Must follow the unscrambling, since the signature covers the plain bytes.
		Crc.Update(lPayload[i]);
	}
	uint8 aSig[4];
	Crc.GetBytes(aSig);
	for (int i = 0; i < SIGNATURE_SIZE; i++)
		if (aSig[i] != _lFile[n + i])
		{
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWServer_K7::World_Load) Signature %d missmatch. (%.8x != %.8x)", i,
				uint32(aSig[i]), uint32(_lFile[n + i])));
			ThrowError_static("World_Load", "Corrupt signature for save game.");
		}
	return lPayload;
}

TList_Vector<uint8> ReadSave(const CStr& _SaveFolder, const CStr& _Profile, const CStr& _SaveName,
	const char* _pOperation)
{
	const CStr Path = SavePath(_SaveFolder, _Profile, _SaveName);
	// The names are tested before the disk is touched, so an unusable name gets the same error as
	// a missing file.
	if (!IsUsableName(_Profile) || !IsUsableName(_SaveName) || !CDiskUtil::FileExists(Path))
		ThrowError_static(_pOperation,
			CStr("The profile '%s' did not contain the save-file '%s'.", _Profile.Str(), _SaveName.Str()).Str());
	return Decode(CDiskUtil::ReadFileToArray(Path, FILEMODE_READ | FILEMODE_BINARY));
}

namespace
{
// Makes what was written to _Path durable before it replaces anything.
void FlushToDisk(const CStr& _Path)
{
	// ::open bypasses the engine's file layer, so the engine path with its backslashes has to be
	// resolved first.
	CStr Resolved;
	MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved);
	const int fd = ::open(Resolved.Str(), O_RDONLY);
	if (fd < 0)
		throw CCExceptionFile(nullptr, "World_Save", MRTC_LOCATION, (CStr("Cannot reopen ") + _Path).Str(), 0);
	// The result is kept until the descriptor is closed, so a failed flush does not leak it.
	const int Result = ::fsync(fd);
	::close(fd);
	if (Result != 0)
		throw CCExceptionFile(nullptr, "World_Save", MRTC_LOCATION, (CStr("Cannot flush ") + _Path).Str(), 0);
}
} // namespace

void WriteReplacing(const CStr& _Path, const TList_Vector<uint8>& _lFile)
{
	// The temporary file sits in the target's own folder, which keeps the rename within one
	// directory.
	const CStr Temp = _Path + ".tmp";
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(Temp, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_lFile.Len())
			spFile->Write(_lFile.GetBasePtr(), _lFile.Len());
		// Closing comes before the flush, so that what the file object still holds is handed to
		// the system and fsync can cover it.
		spFile->Close();
		FlushToDisk(Temp);
	}
	catch (CCException&)
	{
		CDiskUtil::DelFile(Temp);
		throw;
	}
	if (!CDiskUtil::RenameFile(Temp, _Path))
	{
		// The rename is outside the try block above, so this path removes the temporary file
		// itself.
		CDiskUtil::DelFile(Temp);
		throw CCExceptionFile(nullptr, "World_Save", MRTC_LOCATION,
			(CStr("Could not replace ") + _Path + " with the save just written.").Str(), 0);
	}
}
} // namespace NQuorvelSave

// ---------------------------------------------------------------------------------
// CWServer_Quorvel
// ---------------------------------------------------------------------------------
CWServer_Quorvel::CWServer_Quorvel() {}

CWServer_Quorvel::~CWServer_Quorvel() { m_lspTemplates.Clear(); }

// Index 0 doubles as "none", which lets the callers test the result directly in an if.
int CWServer_Quorvel::GameControlForSave()
{
	// The look-up gives -1 when nothing bears the name: only an index above 0 names
	// an object (0 is the world).
	const int iObj = Object_FindTarget("__GAMECONTROL__");
	return (iObj > 0 && Object_Get(iObj)) ? iObj : 0;
}

int CWServer_Quorvel::GameControlForLoad()
{
	const int iObj = Object_FindRandomOfClass("QuorvelGame");
	return (iObj > 0 && Object_Get(iObj)) ? iObj : 0;
}

void CWServer_Quorvel::World_Save(CStr _SaveName)
{
	MRTC_ProfileScope Scope("CWServer_Quorvel::World_Save", "WORLD_SERVER");
	if (m_spGameReg && m_spGameReg->GetValuei("DISABLESAVE", 0) == 1)
		return;
	CStr Profile = NQuorvelSave::CurrentProfile();
	if (Profile.Len() == 0)
		return;
	// Without a game registry an empty name stays empty, and the next check ends the save quietly.
	if (_SaveName.Len() == 0 && m_spGameReg)
		_SaveName = m_spGameReg->GetValue("CURRENT_SAVENAME");
	if (!NQuorvelSave::IsUsableName(_SaveName))
		return;
	_SaveName = _SaveName.UpperCase();
	Profile = Profile.UpperCase();

	try
	{
		// The whole state is gathered in memory first, so an exception in OnSave leaves the disk
		// untouched.
		TList_Vector<uint8> lPayload;
		{
			TPtr<CCFile> spFile = new CCFile;
			spFile->Open(lPayload, FILEMODE_WRITE | FILEMODE_BINARY, NQuorvelSave::PAYLOAD_GROWSIZE);
			// Without a game-control object the payload stays empty and a file holding only the
			// signature is still written.
			if (const int iObj = GameControlForSave())
				Object_Get(iObj)->OnSave(spFile, GetMapData(), 0);
			spFile->Close();
		}
		const CStr Folder = m_SavePath + Profile + "\\";
		if (!CDiskUtil::CreatePath(Folder))
			throw CCExceptionFile(this, "World_Save", MRTC_LOCATION, (CStr("Cannot create the folder ") + Folder).Str(), 0);
		NQuorvelSave::WriteReplacing(Folder + _SaveName + ".xrg", NQuorvelSave::Encode(lPayload));
	}
	catch (CCException&)
	{
		ConsoleWriteL("\xA7" "cf80WARNING: (CWServer_K7::World_Save) Exception during save.");
		throw;
	}
}

void CWServer_Quorvel::World_Load(CStr _SaveName, CStr, int, const TList_Vector<uint8>& _lData)
{
	MRTC_ProfileScope Scope("CWServer_Quorvel::World_Load", "WORLD_SERVER");
	// This check applies even when _lData is supplied. That data is taken as a plain payload: it
	// is neither unscrambled nor checked against a signature.
	const CStr Profile = NQuorvelSave::CurrentProfile();
	if (Profile.Len() == 0 || !NQuorvelSave::IsUsableName(_SaveName))
		return;

	// A missing or damaged file is refused here, before anything of the world is
	// touched; the world goes on as it was.
	TList_Vector<uint8> lPayload = _lData.Len() ? _lData : NQuorvelSave::ReadSave(m_SavePath, Profile, _SaveName, "World_Load");

	// From here on OnLoad may have changed part of the world, so a failure closes it. ReadSave
	// stays outside the block so that its exceptions do not.
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lPayload, FILEMODE_READ | FILEMODE_BINARY, NQuorvelSave::PAYLOAD_GROWSIZE);
		if (const int iObj = GameControlForLoad())
			Object_Get(iObj)->OnLoad(spFile, GetMapData(), 0);
		spFile->Close();
	}
	catch (CCException&)
	{
		ConsoleWriteL("(CWorld_Server::CWorld_Load) Failed to load game.");
		World_Close();
		throw;
	}
}

void CWServer_Quorvel::World_Load(CStr _SaveName, CStr _WorldName, bool, const TList_Vector<CStr>*)
{
	// The empty array makes the other overload read the save file; the world name is passed on but
	// not used there.
	World_Load(_SaveName, _WorldName, 0, TList_Vector<uint8>());
}

void CWServer_Quorvel::World_Close()
{
	CWorld_ServerCore::World_Close();
	m_lspTemplates.Clear();
}

void CWServer_Quorvel::World_ClearSave(CStr) {}

void CWServer_Quorvel::World_CopySave(CStr, CStr) {}

// Returns a plain pointer without adding a reference, so it should not be kept past World_Close,
// which drops the cache's own.
CRegistry* CWServer_Quorvel::FindTemplate(const char* _pName)
{
	if (!_pName)
		return nullptr;
	for (int i = 0; i < m_lspTemplates.Len(); i++)
	{
		CRegistry* pTemplate = m_lspTemplates[i];
		if (pTemplate && pTemplate->GetThisName().CompareNoCase(_pName) == 0)
			return pTemplate;
	}
	return nullptr;
}

void CWServer_Quorvel::AddTemplate(spCRegistry _spTemplate)
{
	// Duplicate names are not checked: a later template with the same name is stored but stays
	// hidden behind the first in FindTemplate.
	if (_spTemplate)
		m_lspTemplates.Add(_spTemplate);
}
