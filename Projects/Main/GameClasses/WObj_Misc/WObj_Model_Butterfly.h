// Butterflies: an ambient model that flies about, lands on floors and walls, rests and
// takes off again when a character comes near. The server only spawns and replicates
// the object; every client steps a CButterfly of its own, kept in the client copy's
// first client-object slot, once per client refresh. Main thread only.
#ifndef WOBJ_MODEL_BUTTERFLY_H
#define WOBJ_MODEL_BUTTERFLY_H

#include "WObjects/WObj_System.h"

class CWorld_Client;
class CWObject_Client;

class CButterfly : public CReferenceCount
{
public:
	enum
	{
		STATE_FLYING = 1,
		STATE_LANDING = 2,
		STATE_TAKINGOFF = 3,
		STATE_RESTING = 4,
		NOISE_SIZE = 2048,
	};

	CWorld_Client* m_pWClient;  // not owned
	CWObject_Client* m_pObj;    // the copy that owns this behaviour
	fp32 m_Clock;
	CVec3Dfp32 m_Pos;
	CVec3Dfp32 m_Velocity;
	CVec3Dfp32 m_SmoothHeading;
	bool m_bPushed;
	CVec3Dfp32 m_PushVelocity;
	int32 m_SubStep;
	int32 m_GroundCheck;
	fp32 m_WingPhase;
	fp32 m_WingRate;
	int32 m_State;
	fp32 m_StateTime;
	fp32 m_StateDuration;
	CVec3Dfp32 m_LandPos;
	CVec3Dfp32 m_LandHeading;
	CVec3Dfp32 m_LandNormal;
	int32 m_iRand;

	// From the copy's placement, flying, with the first duration drawn at the object's
	// index of the random table.
	CButterfly(CWObject_Client* _pObj, CWorld_Client* _pWClient);

	// One step of _dt seconds (the client refresh steps 0.05); places the copy.
	void Step(fp32 _dt);
	void SetState(int _State);
	// The wing pose at _x seconds from the last tick: 0..1.
	fp32 Wing(fp32 _x) const;

	// The noise table (built once) and the noise over it.
	static const fp32* NoiseTable();
	static fp32 NoiseEntry(int _i);
	static fp32 Noise(fp32 _s, fp32 _k);
	static fp32 NoiseSlope(fp32 _s, fp32 _k) { return Noise(_s + 0.01f, _k) - Noise(_s - 0.01f, _k); }

protected:
	fp32 Rand() { return MFloat_GetRandOf(m_iRand++); }
	static fp32 MFloat_GetRandOf(int _i);
	// A line of _Len along _Dir from _From: hit point moved one unit out along the
	// surface, the normal and the distance. False without a hit.
	bool Trace(const CVec3Dfp32& _From, const CVec3Dfp32& _Dir, fp32 _Len, CVec3Dfp32& _Hit, CVec3Dfp32& _Normal,
		fp32& _Dist);
	// The flying part of a step; the heading it leaves.
	void StepFlying(CVec3Dfp32& _Output, CVec3Dfp32& _Heading);
};

class CWObject_Model_Butterfly : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnRefresh() override;

	// Nothing when the client mode has bit 0x2; else the butterfly is stepped 0.05 s.
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// None on a client whose mode is exactly 2; else the copy's, made when missing
	// ("Out of memory." when that fails).
	static CButterfly* GetButterfly(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

#endif
