// The triangle-mesh tracer object: a mesh model's collision test as a shadow caster.
#include "XWTracer.h"

#include "MRTC_Exception.h"
#include "WTriMesh.h"
#include "XRCollisionInfo.h"

CZdk_TracerObject_TriMesh::CZdk_TracerObject_TriMesh(TPtr<CXR_Model_TriangleMesh> _spModel) : m_spModel(_spModel)
{
	if (!m_spModel)
		ThrowError("CZdk_TracerObject_TriMesh", "No triangle-mesh model was given.");
	// The bounds are read once here, and Trace tests against this stored box, not the model's
	// current one.
	m_spModel->GetBound_Box(m_LocalBox);
	m_BoundRadius = m_spModel->GetBound_Sphere();
	m_WorldBox = m_LocalBox;
	m_bFreeOutsideBox = true;
}

CZdk_TracerObject_TriMesh::~CZdk_TracerObject_TriMesh()
{
}

void CZdk_TracerObject_TriMesh::OnBoundBegin(CZdk_Tracer*, const CBox3Dfp32&)
{
}

void CZdk_TracerObject_TriMesh::OnBoundEnd()
{
}

// Returns 1 when the line is free and 0 when the mesh blocks it. The points go to the model
// untransformed, narrowed to 32-bit floats.
int CZdk_TracerObject_TriMesh::Trace(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo)
{
	CVec3Dfp32 p0, p1;
	p0.Assign(_p0);
	p1.Assign(_p1);
	// A line that misses the box skips the triangle query and leaves _pInfo untouched.
	if (!m_LocalBox.IntersectLine(p0, p1))
		return 1;
	CCollisionInfo Local;
	// With a null _pInfo the local record carries the query type to the model.
	CCollisionInfo& Info = _pInfo ? *_pInfo : Local;
	// Query type 4 in bits 2-7 of the first word: the mesh's triangles.
	Info.m_CollisionType = 4;
	return m_spModel->Phys_IntersectLine(p0, p1, _MediumMask, &Info) ? 0 : 1;
}

// OnBoundBegin keeps nothing, so a bounded trace equals a plain one.
int CZdk_TracerObject_TriMesh::TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
	CCollisionInfo* _pInfo)
{
	return Trace(_p0, _p1, _MediumMask, _pInfo);
}

// The last parameter is ignored and never written.
int CZdk_TracerObject_TriMesh::TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*)
{
	return Trace(_p0, _p1, 1, nullptr);
}

TPtr<CZdk_TracerObject> CZdk_TracerObject_TriMesh::CreateView()
{
	// The view shares this object's mesh.
	TPtr<CZdk_TracerObject_TriMesh> spView = new CZdk_TracerObject_TriMesh(m_spModel);
	CopyBaseTo(*spView);
	return TPtr<CZdk_TracerObject>(spView);
}
