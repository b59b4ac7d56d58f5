// CWObject_BloodEffect: a spurt of blood. When it is placed the server follows the
// ballistic arc from its position along its forward axis, finds where the arc first
// meets the world, and packs the time, place, surface normal, decal sizes and surface
// of that impact into 16 bytes of the object's replicated data words 0 to 3. Every
// client turns those bytes into one wall mark at the impact point, once, in its first
// frame past the impact time. The models, sounds and lifetime are the effect model's.
//
// The impact record (little-endian): impact time (float, game seconds, 0 for none),
// surface id (int16), sizes byte (bits 0-3 placement size / 8, bits 4-7 the upper
// four bits of the description size shifted left by 1), x and y (uint16 over
// -8000..8000), z (uint8 over -2000..2000), the normal (Pack32 at length 1).
//
// The record comes to a client from the server: the reader takes any 16 bytes and
// gives values within the ranges above. Main thread only.
#ifndef WOBJ_BLOODEFFECT_H
#define WOBJ_BLOODEFFECT_H

#include "WObj_Weapons/WObj_ExtModel.h"

class CWObject_BloodEffect : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		RECORD_SIZE = 16,
		RECORD_DATAWORD = 0, // the first of the four data words of the record
	};

	// What the record carries.
	struct CImpact
	{
		fp32 m_Time = 0.0f;
		int16 m_Surface = 0;
		fp32 m_PlacementSize = 0.0f;
		fp32 m_DescSize = 0.0f;
		CVec3Dfp32 m_Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		CVec3Dfp32 m_Normal = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	};

	fp32 m_Speed;                // 300 units per second along the forward axis
	CVec3Dfp32 m_Gravity;        // (0, 0, -2000)
	fp32 m_PlacementSize;        // 40
	fp32 m_SegmentError;         // 5: wanted distance of a chord from the arc
	fp32 m_ErrorTolerance;       // 0.1
	fp32 m_StepFactor;           // 0.1
	int32 m_IterationLimit;      // 10 passes per chord
	int32 m_Surface;             // "SURFACE"
	fp32 m_SearchTime;           // seconds
	fp32 m_SearchStep;           // seconds, 1.0
	fp32 m_StartTime;            // game seconds at the instance's start
	fp32 m_ImpactTime;           // game seconds, 0: none
	fp32 m_DescSize;             // 50
	CVec3Dfp32 m_ImpactPos;
	CVec3Dfp32 m_ImpactNormal;
	CVec3Dfp32 m_StartPos;
	CVec3Dfp32 m_Direction;

	enum
	{
		SEARCH_SECONDS = 10,
	};
	// The smallest time span of a chord: the step is never let shrink to nothing, so
	// the search always reaches its end.
	static constexpr fp32 MIN_STEP = 0.001f;

	CWObject_BloodEffect();

	// The world object's creation, then surface 0.
	void OnCreate() override;
	// "SURFACE": the surface of that name when "SYSTEM.SURFACECONTEXT" exists; others to
	// the effect model.
	void OnEvalKey(const CRegistry* _pKey) override;
	// The effect model's start (its spawn sound once), then the arc from the object's
	// matrix, the impact search and the record.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void OnInitInstance(int, int) override { OnInitInstance_Args(nullptr, 0); }
	// A debug point on the arc, then the effect model's refresh.
	void OnRefresh() override;

	// The arc at _t seconds after the start.
	CVec3Dfp32 ArcAt(fp32 _t) const;
	// Follows the arc in chords of about the segment error from it until one meets the
	// world or 10 s have passed; the impact time, position and normal on a hit.
	void SearchImpact();

	// The record's bytes and back.
	static void PackImpact(const CImpact& _Impact, uint8* _pOut);
	static CImpact UnpackImpact(const uint8* _pIn);
	// The record into data words 0 to 3 (marks the data dirty) and out of them.
	void WriteRecord();
	static CImpact ReadRecord(const CWObject_CoreData* _pObj);

	// The rotation axis of the decal: on a floor (normal z above 0.9) drawn from the
	// table random numbers of the position and impact time, so every client turns it
	// alike; otherwise up. Made perpendicular to the normal.
	static CVec3Dfp32 DecalAxis(const CImpact& _Impact);

	// Each client copy makes its wall mark once, in its first frame past the impact
	// time; then the effect model draws its models.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

#endif
