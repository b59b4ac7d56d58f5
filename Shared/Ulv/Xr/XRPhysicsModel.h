// CXR_PhysicsModel: a model that answers collision queries (bounds, mediums at points,
// line, sphere and box intersections, potential-collision sets) into CCollisionInfo,
// and the two primitive physics models that the world physics state keeps for objects
// whose collision shape is a sphere or an oriented box.
//
// Every query is in world space; Phys_Init places the model first. A query given a
// record fills it only when it reports a contact; a null record asks only whether
// there is one. Conventions as XRPhysOBB.h (rows are axes, the fourth row the centre).
#ifndef XRPHYSICSMODEL_H
#define XRPHYSICSMODEL_H

#include "XRModel.h"
#include "XRPhysOBB.h"

class CCollisionInfo;
class CPotColSet;
class CXR_MediumDesc;

class CXR_PhysicsModel : public CXR_Model
{
public:
	// Every physics model is its own physics interface (kind 3).
	CXR_PhysicsModel* Phys_GetInterface() override;

	// Bounds of the model placed by _Pos.
	virtual void Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius) = 0;
	virtual void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) = 0;
	// Places the model for the queries that follow. _pAnimState (may be null) is the
	// instance's state, _pDebugRC (may be null) a render context to draw debug lines on.
	virtual void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC) = 0;
	// Mediums of _nPoints points into _pMediums or _pFlags (room for _nPoints each),
	// one single-point query per point.
	virtual void Phys_GetMedium(const CVec3Dfp32* _pPoints, int _nPoints, CXR_MediumDesc* _pMediums);
	virtual void Phys_GetMedium(const CVec3Dfp32* _pPoints, int _nPoints, int* _pFlags);
	virtual void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) = 0;
	virtual int Phys_GetMedium(const CVec3Dfp32& _Point) = 0;
	// Whether the segment _p0-_p1 hits the model in a medium of _MediumFlags; the
	// record (may be null) gets the first contact along the segment.
	virtual bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo) = 0;
	// Whether a sphere of _Radius at _Centre touches the model. _Pos is the sphere
	// owner's placement.
	virtual bool Phys_IntersectSphere(const CMat4Dfp32& _Pos, const CVec3Dfp32& _Centre, fp32 _Radius,
		int _MediumFlags, CCollisionInfo* _pInfo) = 0;
	// Whether an oriented box moving from _Start to _End overlaps the model at _End;
	// the record gets the contact of the movement.
	virtual bool Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags,
		CCollisionInfo* _pInfo) = 0;
	// Adds what the model holds around the set's query box to _pPCS, tagged _Tag and
	// _iObject.
	virtual void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) = 0;
	// The union of the medium flags of the model within _Box: air | vis in the base.
	virtual int Phys_GetCombinedMediumFlags(const CBox3Dfp32& _Box);
};

// A sphere of a radius, placed by Phys_Init (the centre is the placement's fourth row).
class CXR_PhysicsModel_Sphere : public CXR_PhysicsModel
{
public:
	fp32 m_Radius;
	CMat4Dfp32 m_Pos;

	// Radius 0, placed at the origin.
	CXR_PhysicsModel_Sphere();
	void SetRadius(fp32 _Radius) { m_Radius = _Radius; }

	// Physics primitives are not drawn.
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;

	// Centre: the fourth row of _Pos; radius the stored one. The box grows by 0.0001.
	void Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius) override;
	void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) override;
	void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC) override;
	// Air everywhere.
	void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) override;
	int Phys_GetMedium(const CVec3Dfp32& _Point) override;
	using CXR_PhysicsModel::Phys_GetMedium;
	// Not supported: a console warning, false, the record untouched.
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	// Contact when the centres are strictly closer than the two radii: distance =
	// centre distance - both radii, plane normal from this centre towards _Centre with
	// distance -radius, position radius x normal (relative to this centre), local
	// position that point through the placement, velocity 0.
	bool Phys_IntersectSphere(const CMat4Dfp32& _Pos, const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	// Whether the sphere overlaps the end box (squared distance of its centre to the
	// box below the squared radius); the record's valid bit is cleared, nothing filled.
	bool Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) override;
	int Phys_GetCombinedMediumFlags(const CBox3Dfp32& _Box) override;
};

// An oriented box: Phys_Init sets its centre and axes, SetDimensions its half-sizes.
class CXR_PhysicsModel_Box : public CXR_PhysicsModel
{
public:
	CPhysOBB m_Box;

	// Half-sizes 0, placed at the origin with the unit axes.
	CXR_PhysicsModel_Box();
	void SetDimensions(const CVec3Dfp32& _E) { m_Box.SetDimensions(_E); }

	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;

	// Not supported: CCException "Not implemented.".
	void Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius) override;
	void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) override;
	void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC) override;
	void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) override;
	int Phys_GetMedium(const CVec3Dfp32& _Point) override;
	using CXR_PhysicsModel::Phys_GetMedium;
	// A segment starting inside gives true with no contact data (the record stays
	// invalid). Otherwise the entry point: local position (box space), distance and
	// time along the segment, world position and the face plane; surface null.
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	// Always false.
	bool Phys_IntersectSphere(const CMat4Dfp32& _Pos, const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	// The box/box test of Phys_IntersectOBB_OBB with this box as the obstacle.
	bool Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) override;
	int Phys_GetCombinedMediumFlags(const CBox3Dfp32& _Box) override;
};

#endif
