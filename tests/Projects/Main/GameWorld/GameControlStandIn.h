// What the game's server and context tests share around the campaign's game-mode
// object CWObject_QuorvelGame (class "QuorvelGame"): its save record holding LEVEL in
// "MAIN_GAME" (stamped with a fixed clock), an object whose save fails, and a system
// whose options registry holds the current profile and whose input context records
// the pad mapping.
#ifndef GAMECONTROLSTANDIN_H
#define GAMECONTROLSTANDIN_H

#include "Input/MInput.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "TestSystem.h"
#include "WObj_Game/WObj_GameCampaign.h"
#include "WObjects/WObj_Game.h"

#include <string>
#include <utility>
#include <vector>

// A game-control object whose save raises "The game object cannot save.".
class CWObject_TestFailingSave : public CWObject_Game
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags) override;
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

// The clock the campaign stamps its saves with in these tests: 2026-01-01 12:00:00.
void FixCampaignClock();
// "MAIN_GAME" of the game registry becomes a key holding only LEVEL = _pLevel, so the
// campaign's save record is LevelPayload(_pLevel).
void SetSaveLevel(CRegistry* _pGameReg, const char* _pLevel);
// LEVEL of "MAIN_GAME" in the game registry: what the last load restored ("" before
// any).
std::string LoadedLevel(CRegistry* _pGameReg);
// The campaign's save record of a game whose progress holds LEVEL = _pLevel: the
// registry "MAIN_GAME" with LEVEL, "Time" "12:00:00" and "Date" "01-01-2026", in its
// binary form.
std::vector<uint8> LevelPayload(const char* _pLevel);
// The bytes of a file ("" when missing).
std::vector<uint8> ReadBytes(const std::string& _Path);
} // namespace NGameTest

#endif
