// The game's world server and its profile save games.
//
// - CCrcCheck: the save file's signature, CRC-16/ARC fed one byte at a time.
// - NQuorvelSave: the save-file format shared by every reader and the writer: names,
//   paths, the scramble byte, encoding, and the checked read of a save file.
// - CWServer_Quorvel: the engine's server core with game state saved to and loaded
//   from one signed file per profile and save name, the engine's own save clearing
//   and copying switched off, and the cache of evaluated RPG templates that lives
//   until the world closes.
//
// A save file is outside data: every reader checks its length and signature before
// the payload is used, and a damaged file raises CCException without touching the
// running world. Main thread only, like the server core.
#ifndef WSERVERMOD_H
#define WSERVERMOD_H

#include "WServer_Core.h"
#include "Wrpg/WRPGCore.h"

#include "MDA_Vector.h"
#include "MRTC_Str.h"

// ---------------------------------------------------------------------------------
// CCrcCheck: CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final XOR) in
// its bitwise form. The state never exceeds 16 bits.
// ---------------------------------------------------------------------------------
class CCrcCheck : public CReferenceCount
{
public:
	uint32 m_State = 0;

	// Feeds the 8 bits of _Byte, least significant first.
	void Update(uint8 _Byte);
	void Update(const uint8* _pData, int _nBytes)
	{
		for (int i = 0; i < _nBytes; i++)
			Update(_pData[i]);
	}
	// The state as 4 bytes, least significant first (the upper two are 0).
	void GetBytes(uint8 _aBytes[4]) const;
	uint32 Get() const { return m_State; }
};

// ---------------------------------------------------------------------------------
// The save-file format: the payload with every byte XORed with SCRAMBLE, followed by
// the CRC-16 of the plain payload as a 32-bit little-endian value.
// ---------------------------------------------------------------------------------
namespace NQuorvelSave
{
enum
{
	SCRAMBLE = 0xA5,        // the one scramble byte of every writer and reader
	SIGNATURE_SIZE = 4,
	PAYLOAD_GROWSIZE = 0x8000,
};

// True when _Name is usable as a profile or save name: not empty and free of "\",
// "/" and "..". Any other name counts as empty.
bool IsUsableName(const CStr& _Name);
// True for a name the profile and save commands may delete: a usable name that is
// already trimmed and is neither "." nor "..".
bool IsPlainName(const CStr& _Name);
// The current profile: CURRENT_PROFILE of the system options; empty without the
// system object or its options, and for a name that is not usable.
CStr CurrentProfile();
// _SaveFolder + _Profile + "\" + _SaveName + ".xrg".
CStr SavePath(const CStr& _SaveFolder, const CStr& _Profile, const CStr& _SaveName);
// The file bytes of a payload.
TList_Vector<uint8> Encode(const TList_Vector<uint8>& _lPayload);
// The payload of a file's bytes after the signature check. A file under 4 bytes or
// whose signature differs raises CCException at "World_Load" with "Corrupt signature
// for save game."; a difference is first written to the console log with the index
// of the first differing signature byte. Safe on any bytes.
TList_Vector<uint8> Decode(const TList_Vector<uint8>& _lFile);
// Reads and checks the save file of _Profile and _SaveName under _SaveFolder. A
// missing file raises CCException at _pOperation with "The profile '%s' did not
// contain the save-file '%s'."; the rest as Decode.
TList_Vector<uint8> ReadSave(const CStr& _SaveFolder, const CStr& _Profile, const CStr& _SaveName,
	const char* _pOperation);
// Writes the file bytes to a temporary file beside _Path, flushes it to disk and
// renames it over _Path; an existing file at _Path stays as it was when any step
// fails. CCException (a file error) on failure.
void WriteReplacing(const CStr& _Path, const TList_Vector<uint8>& _lFile);
} // namespace NQuorvelSave

// ---------------------------------------------------------------------------------
// CWServer_Quorvel
// ---------------------------------------------------------------------------------
class CWServer_Quorvel : public CWorld_ServerCore, public CRPG_TemplateCache
{
	MRTC_DECLARE;

public:
	// Evaluated RPG templates in the order they were added.
	TList_Vector<spCRegistry> m_lspTemplates;

	CWServer_Quorvel();
	~CWServer_Quorvel();

	// The save file of the current profile and _SaveName (CURRENT_SAVENAME of the game
	// registry when empty), holding what "__GAMECONTROL__" saves. Nothing when the game
	// registry's DISABLESAVE is 1 or there is no usable profile or name. An engine
	// exception is logged as a warning and raised again; the old file stays intact.
	void World_Save(CStr _SaveName) override;
	// Restores the game-control object (class "QuorvelGame") from _lData when it is not
	// empty, else from the checked save file of the current profile. Nothing without a
	// usable profile and name. A missing or damaged file raises CCException and leaves
	// the world as it is; a failure inside the object's load closes the world first.
	virtual void World_Load(CStr _SaveName, CStr _Unused, int _Unused2, const TList_Vector<uint8>& _lData);
	// The engine's form: the same from the save file.
	void World_Load(CStr _SaveName, CStr _WorldName, bool _bLoadPlayers, const TList_Vector<CStr>* _plArgs) override;
	// The engine's close, then the template cache is emptied.
	void World_Close() override;
	// The engine's own save games are not used by the game: both do nothing.
	void World_ClearSave(CStr _SaveName) override;
	void World_CopySave(CStr _Source, CStr _Target) override;

	// The first cached template whose node name equals _pName ignoring case, or null.
	CRegistry* FindTemplate(const char* _pName) override;
	// Appends the template; the cache holds a reference. A null one is ignored.
	void AddTemplate(spCRegistry _spTemplate) override;

protected:
	// The index of the game-control object for a save ("__GAMECONTROL__") or a load
	// (class "QuorvelGame"), or 0 when there is none.
	int GameControlForSave();
	int GameControlForLoad();
};

#endif
