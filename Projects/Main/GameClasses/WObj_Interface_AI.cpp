#include "WObj_Interface_AI.h"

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
