// CWObject_Projectile_Instant: the hit-scan projectile. At creation it traces its whole
// range at once, explodes, attaches and damages on the spot, and then remains as a
// short-lived visual: a beam from the firing point to the hit point or the end of the
// range, with models aligned to the surface, reflected from it, or along the beam.
//
// Data words 0-2 = the beam's unit direction (floats), 3 = the aligned-model mask,
// 4 = the reflected-model mask; animation id 1 = the beam length in tenths of a unit
// (at most 32767).
#ifndef WOBJ_PROJECTILEINSTANT_H
#define WOBJ_PROJECTILEINSTANT_H

#include "WObj_Projectile.h"

enum
{
	INSTANT_DEFAULT_RANGE = 500,
	INSTANT_MAXBEAMTENTHS = 32767,
};

class CWObject_Projectile_Instant : public CWObject_Projectile
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_iLineSound;            // "SOUND_LRP", played once along the beam
	fp32 m_MoveOut;                // "MOVEOUT"
	fp32 m_StartOffset;            // "STARTOFFSET"
	fp32 m_VelocityOffsetFactor;   // "VELOCITYOFFSETFACTOR"

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	// The projectile's step, then the shot.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;

	// The shot's range: 500 (a character creator's own instant-hit range is not kept by
	// this tree's character data).
	virtual fp32 GetRange(const CSpawnParams* _pParams);
	// The part t of the owner's velocity _Vel that runs along the shot axis _Axis: the
	// forward speed, lost as the sideways part approaches a tenth of it.
	static fp32 OwnerForwardMotion(const CVec3Dfp32& _Axis, const CVec3Dfp32& _Vel);
	// The stored beam length: trunc(10 x _Length), within the 16-bit field.
	static int16 BeamTenths(fp32 _Length);
	// The direction in data words 0-2.
	static CVec3Dfp32 GetBeamDir(const CWObject_CoreData* _pObj);

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

#endif
