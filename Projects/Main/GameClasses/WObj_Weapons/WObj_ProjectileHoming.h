// CWObject_Projectile_Homing: a bouncing projectile that seeks a target (named in its
// template, given by its creator, found in front of it at launch, or the best-placed
// AI character around it). Each tick it wobbles by velocity noise, accelerates towards
// the target with hysteresis on distance, limits its pitch, banks in turns and flies
// the tracer's step. CWObject_Projectile_HomingSkelAnim poses its model on the client
// with an animation named in its template, through CSkeletonAnimated::OnClientMessage.
//
// Server thread for the server side; the class-static handlers read client copies.
#ifndef WOBJ_PROJECTILEHOMING_H
#define WOBJ_PROJECTILEHOMING_H

#include "WObj_ProjectileBouncer.h"

enum
{
	OBJMSG_HOMING_GETANIMINDEX = 0x88, // to the game object, data the animation name: its index
	OBJMSG_HOMING_GETANIM = 0x89,      // on clients, param0 the index: the animation sequence (or 0)
	HOMING_AUTOSELECT_RANGE = 1000,
	HOMING_AUTOSELECT_BLOCKEDRANGE = 500,
};

class CWObject_Projectile_Homing : public CWObject_Projectile_Bouncer
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_HomingMinSpeed, m_HomingMaxSpeed;
	fp32 m_VelocityDamping;
	fp32 m_NoiseH, m_NoiseV;
	fp32 m_FlattenV;
	fp32 m_Acceleration;
	uint8 m_bTurning;
	fp32 m_StartTurnDistance, m_EndTurnDistance;
	fp32 m_ContraTurnHelp;
	fp32 m_Banking, m_MaxBanking;
	fp32 m_MaxPitch;
	fp32 m_BankReduction, m_PitchReduction;
	uint8 m_bPitchLimited, m_bBankingOn;
	uint32 m_TargetObjects;
	uint8 m_bAutoSelect;
	int32 m_TargetMode;  // 0 none, 2 an object
	int32 m_TargetGUID;
	int32 m_StartDelay;  // ticks
	int32 m_DelayCountdown;
	int32 m_StartFade;   // ticks

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void OnRefresh() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// The steering manages the speed.
	void UpdateVelocity() override {}

	bool SetTargetObject(int _iObject);
	// The best-placed living AI character within 1000 units that is not the owner, or 0.
	int AutoSelectTarget();

protected:
	// Steps 4a-4k of the tick; false when the target was lost (mode reset).
	bool Home(const CVec3Dfp32& _VelocityBefore);
};

class CWObject_Projectile_HomingSkelAnim : public CWObject_Projectile_Homing
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	// "ANIMATION" asks the game object for the animation's index (data word 7).
	void OnEvalKey(const CRegistry* _pKey) override;

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// The query of message 0x3004 with the render matrix the pose is evaluated at. A plain
// CExtModelAnimStateQuery (no matrix field) poses at the object's own matrix.
class CSkelAnimStateQuery : public CExtModelAnimStateQuery
{
public:
	const CMat4Dfp32* m_pMatrix;
};

class CSkeletonAnimated
{
public:
	// Message 0x3004 for a client object whose model has a skeleton: the animation
	// state, with the pose of the game object's animation (data word 7) evaluated into
	// the slot's skeleton instance. _bTaken tells whether the message was handled here.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg,
		bool& _bTaken);
};

#endif
