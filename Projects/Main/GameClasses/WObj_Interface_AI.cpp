/*
 * Supplies the neutral answers an object gives when it overrides none of the AI's questions:
 * false, zero or null, except that its state counts as locked. Queries that fill a reference leave
 * the caller's value as it was, so callers must initialise it. The one piece with real work is the
 * script-only switch at the end, which stores the mode in the game registry and then passes it to
 * the AIs already in the world.
 */
#include "WObj_Interface_AI.h"

#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WObj_AI/AICore.h"

#include <vector>

void CWObject_Interface_AI::AI_GetActivatePosition(CMat4Dfp32&) {}
bool CWObject_Interface_AI::AI_IsAlive() { return false; }
bool CWObject_Interface_AI::AI_IsStateLocked() { return true; }
fp32 CWObject_Interface_AI::AI_GetMaxSpeed(int) { return 0.0f; }
void CWObject_Interface_AI::AI_GetAimPosition(CVec3Dfp32&) {}
int CWObject_Interface_AI::AI_GetRPGAttribute(int) { return 0; }
void CWObject_Interface_AI::AI_GetVulnerablePos(CVec3Dfp32&) {}
bool CWObject_Interface_AI::AI_HasBow() { return false; }
bool CWObject_Interface_AI::AI_IsBowLoaded() { return false; }
bool CWObject_Interface_AI::AI_IsUsingWeapon() { return false; }
bool CWObject_Interface_AI::AI_IsBot() { return false; }
fp32 CWObject_Interface_AI::AI_GetNoise() { return 0.0f; }
fp32 CWObject_Interface_AI::AI_GetVisibility() { return 0.0f; }
int CWObject_Interface_AI::AI_GetControlMode() { return 0; }
bool CWObject_Interface_AI::AI_IsFlyer() { return false; }
bool CWObject_Interface_AI::AI_IsStateBusy() { return false; }
CAI_Core* CWObject_Interface_AI::AI_GetAI() { return nullptr; }
CRPG_Object* CWObject_Interface_AI::AI_GetRPGItem(int) { return nullptr; }
CRPG_Object* CWObject_Interface_AI::AI_GetRPGInventory(int) { return nullptr; }
int CWObject_Interface_AI::AI_GetTarget() { return 0; }
bool CWObject_Interface_AI::AI_CanBlock() { return false; }
bool CWObject_Interface_AI::AI_IsFightFlagSet() { return false; }
int CWObject_Interface_AI::AI_GetStateFlags() { return 0; }
int CWObject_Interface_AI::AI_GetOpponents(int, int, TList_Vector<int>*) { return 0; }
void CWObject_Interface_AI::AI_SetControlHint(uint8) {}
int CWObject_Interface_AI::AI_GetRank() { return 0; }
bool CWObject_Interface_AI::AI_IsFightLocked() { return false; }
int CWObject_Interface_AI::AI_GetFightTarget() { return 0; }

namespace
{
// Shared by both public methods. Without a server it does nothing; a missing game registry costs
// only the stored key, not the walk over the objects.
void SetScriptOnly(CWObject_Interface_AI* _pObj, bool _bOn)
{
	CWorld_Server* pWServer = _pObj->m_pWServer;
	if (!pWServer)
		return;
	try
	{
		if (CRegistry* pGame = pWServer->Registry_GetGame())
			pGame->SetKeyi("AI_SCRIPTONLY", _bOn ? 1 : 0);
	}
	catch (const CCException&)
	{
		// No game registry: the exception has been logged; the AIs are still told.
	}
	// Each pushed selection must be popped again, so the catch block below pops it before
	// rethrowing.
	const int iSel = pWServer->Selection_PushEmpty();
	try
	{
		pWServer->Selection_AddAll(iSel);
		const uint16* piObj = nullptr;
		const int n = pWServer->Selection_Get(iSel, &piObj);
		// The ids are copied, so the loop does not depend on the selection's own array; a count of
		// zero or less gives an empty list.
		std::vector<int> liObj(piObj, piObj + (n > 0 ? n : 0));
		for (int iObj : liObj)
		{
			CWObject* pObj = pWServer->Object_Get(iObj);
			// Objects of other classes, and characters whose AI_GetAI answers null, are passed
			// over.
			CWObject_Interface_AI* pChar = pObj ? dynamic_cast<CWObject_Interface_AI*>(pObj) : nullptr;
			if (CAI_Core* pAI = pChar ? pChar->AI_GetAI() : nullptr)
				pAI->m_bScriptOnly = _bOn ? 1 : 0;
		}
	}
	catch (...)
	{
		pWServer->Selection_Pop();
		throw;
	}
	pWServer->Selection_Pop();
}
} // namespace

void CWObject_Interface_AI::AI_SetScriptOnly() { SetScriptOnly(this, true); }
void CWObject_Interface_AI::AI_ClearScriptOnly() { SetScriptOnly(this, false); }
