// What the game's server and context tests share until the campaign's game-mode
// object exists: a stand-in for it (class "QuorvelGame", over the engine's game-mode
// object) whose save payload is a registry holding LEVEL and which answers the start
// message 323, and a system whose options registry holds the current profile and
// whose input context records the pad mapping.
#ifndef GAMECONTROLSTANDIN_H
#define GAMECONTROLSTANDIN_H

#include "Input/MInput.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "TestSystem.h"
#include "WObjects/WObj_Game.h"

#include <string>
#include <utility>
#include <vector>

class CWObject_QuorvelGame : public CWObject_Game
{
	MRTC_DECLARE_WOBJECT;

public:
	static std::string ms_SaveLevel;   // the LEVEL its save writes
	static std::string ms_LoadedLevel; // the LEVEL its last load read ("" before any)
	static int ms_nLoads;
	static bool ms_bThrowOnLoad;       // its load raises an engine exception
	static bool ms_bThrowOnSave;       // its save raises an engine exception
	static mint ms_Answer323;          // its answer to message 323
	static std::vector<int> ms_lMessages; // ids of the messages 20, 308, 323 and 329 it got, in order
	static std::vector<int> ms_lParams;   // their first parameters

	static void Reset();
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags) override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

namespace NGameTest
{
// An input context that records every pad mapping it is given.
class CPadRecorder : public CInputContextCore
{
public:
	std::vector<std::pair<int, int>> m_lMappings;
	void SetGamepadMapping(int _iPhysical, int _iLogical) override
	{
		m_lMappings.emplace_back(_iPhysical, _iLogical);
		CInputContextCore::SetGamepadMapping(_iPhysical, _iLogical);
	}
};

// The test system with an options registry and the recording input context.
class CProfileSystem : public NTestSupport::CTestSystem
{
public:
	spCRegistry m_spOptions = new CRegistry_Dynamic;
	CRegistry* GetOptions(bool) override { return m_spOptions; }
};

// Registers a CProfileSystem as "SYSTEM" for the scope in place of what was there,
// which comes back afterwards.
class CProfileSystemScope
{
	TPtr<CReferenceCount> m_spPrevious;

public:
	CProfileSystem* m_pSystem;
	TPtr<CReferenceCount> m_spSystem;
	CPadRecorder* m_pPads;

	CProfileSystemScope();
	~CProfileSystemScope();
	void SetProfile(const char* _pProfile) { m_pSystem->m_spOptions->SetKey("CURRENT_PROFILE", _pProfile); }
	CProfileSystemScope(const CProfileSystemScope&) = delete;
	CProfileSystemScope& operator=(const CProfileSystemScope&) = delete;
};

// The payload the stand-in writes: a registry with LEVEL in its binary form.
std::vector<uint8> LevelPayload(const char* _pLevel);
// The bytes of a file ("" when missing).
std::vector<uint8> ReadBytes(const std::string& _Path);
} // namespace NGameTest

#endif
