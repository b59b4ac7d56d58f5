// Bone influence: the keys written into volume and bone names, the distance from a
// point to a closed volume mesh, a bone's claim on a point, and the up to three
// weighted bones of every vertex of a cluster.
#include "XMDConv_Skeleton.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XMDConv.h"

#include <vector>

MRTC_IMPLEMENT_UNREGISTERED(CXW_BoneInfluenceVolume, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CXW_BonePhysicsSolid, CReferenceCount);

namespace
{
constexpr fp32 INSIDE_DISTANCE = 0.0001f;   // a point this close counts as inside
constexpr fp64 NO_FACES_DISTANCE = 1e14;    // distance to a mesh without faces
constexpr int START_PRIORITY = -1000000;    // a bone's priority before any volume claims
// Each bone reports at least this weight, so the weights summed in Bones_CalcInfluence cannot add
// up to zero before the division.
constexpr fp32 START_WEIGHT = 0.0001f;
// Kept below NO_FACES_DISTANCE: a volume without faces is then neither nearer than the start nor
// inside, and can never claim a point.
constexpr fp32 START_DISTANCE = 1e8f;
// Lies above START_PRIORITY. When no volume claims a vertex, the maximum stays here, all records
// but the first are dropped, and the vertex goes wholly to the first bone of the list.
constexpr fp32 MAXP_START = -10000.0f;
// 16-bit first-influence index of a vertex record.
constexpr int MAX_INFLUENCE_INDEX = 65535;

// The text after the first _pKey of _Token.
CStr RestAfter(const CStr& _Token, const char* _pKey)
{
	// The key must occur in the token; callers test this with Find first, as the offset is
	// computed from its position.
	return _Token.SubStrFrom(_Token.Find(_pKey) + int(strlen(_pKey)));
}

fp64 FloatAfter(const CStr& _Token, const char* _pKey)
{
	return RestAfter(_Token, _pKey).Val_fp8();
}

int IntAfter(const CStr& _Token, const char* _pKey)
{
	return RestAfter(_Token, _pKey).Val_int();
}

// A number of a name truncated toward zero; values beyond the 32-bit range (and
// "nan") are held at its ends.
int32 TruncToInt(fp64 _Value)
{
	// The negated comparison is also true for NaN, which becomes 0. Low values stop at
	// -2147483647, one above the smallest int32.
	if (!(_Value > -2147483647.0))
		return (_Value != _Value) ? 0 : -2147483647;
	if (_Value > 2147483647.0)
		return 2147483647;
	return int32(_Value);
}
} // namespace

// ---------------------------------------------------------------------------------
// Volumes and solids
// ---------------------------------------------------------------------------------
CXW_BoneInfluenceVolume::CXW_BoneInfluenceVolume() : m_Priority(0.0), m_Falloff(4.0f), m_Strength(1.0f)
{
}

bool CXW_BoneInfluenceVolume::AppliesToSurface(const char* _pSurface) const
{
	// A volume without a surface list is unrestricted.
	if (!m_lSurfaces.Len())
		return true;
	// Case must not matter here, because ParseVolumeKeys stores the names in upper case. A null
	// surface name is compared as an empty one.
	for (int i = 0; i < m_lSurfaces.Len(); i++)
		if (m_lSurfaces[i].CompareNoCase(_pSurface ? _pSurface : "") == 0)
			return true;
	return false;
}

void CXW_BoneInfluenceVolume::AddSurfaceSuffix(CStr _Suffix)
{
	// An empty list stays empty, so an unrestricted volume remains so. A second call would append
	// the suffix again.
	for (int i = 0; i < m_lSurfaces.Len(); i++)
		m_lSurfaces[i] = m_lSurfaces[i] + _Suffix;
}

CXW_BonePhysicsSolid::CXW_BonePhysicsSolid() : m_PhysType(0)
{
}

void CXW_BonePhysicsSolid::ParseKeys(CStr _Text)
{
	CStr Upper = _Text.UpperCase();
	while (Upper.Len())
	{
		CStr Token = Upper.GetStrSep(",");
		if (Token.Find("PHYSTYPE") < 0)
			continue;
		m_PhysType = TruncToInt(FloatAfter(Token, "PHYSTYPE"));
		LogToSystemLog(_Text + CStr(": New phystype %d", m_PhysType));
	}
}

// ---------------------------------------------------------------------------------
// Name keys
// ---------------------------------------------------------------------------------
void CXW_SkeletonBone::ParseVolumeKeys(CXW_BoneInfluenceVolume* _pVol, CStr _Text)
{
	// Commas separate the keys. Each branch looks for its word anywhere in the token and the first
	// hit takes the token, so the order of the branches matters.
	CStr Upper = _Text.UpperCase();
	while (Upper.Len())
	{
		CStr Token = Upper.GetStrSep(",");
		if (Token.Find("FALLOFF") >= 0)
		{
			_pVol->m_Falloff = fp32(FloatAfter(Token, "FALLOFF"));
			LogToSystemLog(m_Name + CStr(": New falloff %f", _pVol->m_Falloff));
		}
		else if (Token.Find("EXCL") >= 0)
		{
			// Only a priority of 0 is raised, so an explicit one survives in either order:
			// "PRIOR5,EXCL" and "EXCL,PRIOR5" both end at 5.
			if (_pVol->m_Priority == 0.0)
				_pVol->m_Priority = 1.0;
			LogToSystemLog(m_Name + ": Exclusive.  => Priority 1");
		}
		else if (Token.Find("PRIOR") >= 0)
		{
			_pVol->m_Priority = FloatAfter(Token, "PRIOR");
			LogToSystemLog(m_Name + CStr(": Priority %f", _pVol->m_Priority));
		}
		else if (Token.Find("TREEDIST") >= 0)
		{
			// This value belongs to the bone, not the volume, so the last volume parsed with the
			// key sets it for the whole bone.
			m_TreeDist = IntAfter(Token, "TREEDIST");
			LogToSystemLog(m_Name + CStr(": TreeDist %d", m_TreeDist));
		}
		else if (Token.Find("STR") >= 0)
		{
			_pVol->m_Strength = fp32(FloatAfter(Token, "STR"));
			LogToSystemLog(m_Name + CStr(": Strength %f", _pVol->m_Strength));
		}
		else if (Token.Find("ROT") >= 0)
			SetRotSlot(IntAfter(Token, "ROT"));
		else if (Token.Find("MOVE") >= 0)
		{
			m_iMoveSlot = IntAfter(Token, "MOVE");
			LogToSystemLog(m_Name + CStr(": Move-index %d", m_iMoveSlot));
		}
		else if (Token.Find("SURF") >= 0)
		{
			CStr Rest = RestAfter(Token, "SURF");
			LogToSystemLog(m_Name + ": Surfaces " + Rest);
			CStr List = Rest;
			// Names are appended, so several SURF keys add up. Trimming afterwards lets "A; B"
			// match the surface B.
			while (List.Len())
				_pVol->m_lSurfaces.Add(List.GetStrSep(";"));
			for (int i = 0; i < _pVol->m_lSurfaces.Len(); i++)
				_pVol->m_lSurfaces[i].Trim();
		}
	}
}

// ---------------------------------------------------------------------------------
// Distances and claims
// ---------------------------------------------------------------------------------
fp32 CMAX_Mesh::GetDistance(const CVec3Dfp32& _p) const
{
	if (!m_lFaces.Len())
		return fp32(NO_FACES_DISTANCE);
	fp32 Result = fp32(NO_FACES_DISTANCE);
	bool bInside = true;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CMAX_Face& Face = m_lFaces[f];
		CVec3Dfp32 C[3];
		// Index 0 is the first frame; any later frames of the volume mesh are not considered.
		for (int k = 0; k < 3; k++)
			C[k] = m_lVertices[Face.m_iV[k]][0];
		CVec3Dfp32 N;
		(C[1] - C[0]).CrossProduct(C[2] - C[0], N);
		N.Normalize();
		const fp32 d = -N.Dot(C[0]);
		// Signed distance to the face's plane, positive on the side its normal points to.
		const fp32 s = N.Dot(_p) + d;

		bool bWithin = true;
		for (int e = 0; e < 3; e++)
		{
			const CVec3Dfp32& a = C[e];
			const CVec3Dfp32& b = C[(e + 1) % 3];
			Result = std::min(Result, CVec3Dfp32::DistanceToSegment(_p, a, b));
			CVec3Dfp32 m;
			(a - b).CrossProduct(N, m);
			m.Normalize();
			if (m.Dot(_p - a) > 0.0f)
				bWithin = false;
		}
		if (bWithin)
			Result = std::min(Result, M_Fabs(s));
		// One face with the point in front of it is enough to rule out inside. A point on or
		// behind all planes gets distance 0, whatever was gathered in Result; this describes the
		// interior of a convex mesh whose normals point outward.
		if (s > 0.0f)
			bInside = false;
	}
	return bInside ? 0.0f : Result;
}

// Runs through the bone's volumes in list order. The distance comes from the last volume that
// claimed the point, while the weight is the largest of all claims, so the two may stem from
// different volumes.
fp32 CXW_SkeletonBone::GetInfluence(const CVec3Dfp32& _p, fp32& _Weight, fp32& _Priority, const char* _pSurface) const
{
	int P = START_PRIORITY;
	fp32 D = START_DISTANCE;
	fp32 W = START_WEIGHT;
	for (int i = 0; i < m_lspVolumes.Len(); i++)
	{
		const CXW_BoneInfluenceVolume* pVol = m_lspVolumes[i];
		if (!pVol->m_spMesh || !pVol->AppliesToSurface(_pSurface))
			continue;
		const fp32 Dist = pVol->m_spMesh->GetDistance(_p);
		const bool bInside = Dist < INSIDE_DISTANCE;
		// A volume claims when it is nearer and its priority is not below the current one, or when
		// the point is inside it and its priority is higher. The second case is needed once D is
		// 0: inside a priority 0 volume and then a priority 1 volume, the second is not nearer but
		// still claims.
		if (!((Dist < D && P <= pVol->m_Priority) || (bInside && P < pVol->m_Priority)))
			continue;
		// Only an inside claim earns the volume's priority. From outside the bone gets at least 0,
		// so being merely near a priority 1 volume does not outrank bones that contain the point.
		if (bInside)
			P = TruncToInt(pVol->m_Priority);
		else if (P < 0)
			P = 0;
		D = Dist;

		fp32 a;
		// The weight falls linearly to the falloff distance: with falloff 4 and distance 1 it is
		// 0.75, and from 4 on START_WEIGHT. A falloff of 0 or less gives a hard edge and avoids
		// the division.
		if (pVol->m_Falloff > 0.0f)
		{
			const fp32 f = 1.0f - Dist / pVol->m_Falloff;
			a = (Dist <= pVol->m_Falloff && f > 0.0f) ? f : START_WEIGHT;
		}
		else
			a = bInside ? 1.0f : START_WEIGHT;
		if (a * pVol->m_Strength > W)
			W = a * pVol->m_Strength;
	}
	_Weight = W;
	_Priority = fp32(P);
	return D;
}

// ---------------------------------------------------------------------------------
// Influences of a cluster
// ---------------------------------------------------------------------------------
void CTriangleMesh::Bones_CalcInfluence(CTM_Cluster* _pCluster, CXW_Skeleton* _pSkel)
{
	const int nV = _pCluster->GetNumVertices();
	TList_Vector<spCXW_SkeletonBone> lBones = _pSkel->GetBoneList();
	const int nBones = lBones.Len();
	const CVec3Dfp32* pV = nV ? _pCluster->GetVertices(0) : nullptr;
	const CStr SurfaceName = m_lspSurfaces[_pCluster->m_iSurface]->m_Name;

	_pCluster->m_lBDVertexInfo.SetLen(nV);
	_pCluster->m_lBDInfluence.SetGrow(512);

	std::vector<CVertBoneInfo> lInfo;
	for (int v = 0; v < nV; v++)
	{
		// The filters below shrink the list, so it is brought back to one record per bone for each
		// vertex; the loop then overwrites all the fields used.
		lInfo.resize(size_t(nBones));
		fp32 MaxP = MAXP_START;
		for (int i = 0; i < nBones; i++)
		{
			CVertBoneInfo& Info = lInfo[size_t(i)];
			Info.m_iBone = i;
			Info.m_Distance = lBones[i]->GetInfluence(pV[v], Info.m_Weight, Info.m_Priority, SurfaceName.Str());
			if (Info.m_Priority > MaxP)
				MaxP = Info.m_Priority;
		}

		// Highest priority first, then the largest weight.
		for (size_t e = 0; e + 1 < lInfo.size(); e++)
			for (size_t k = e + 1; k < lInfo.size(); k++)
				if (lInfo[k].m_Priority > lInfo[e].m_Priority ||
					(lInfo[k].m_Priority == lInfo[e].m_Priority && lInfo[k].m_Weight > lInfo[e].m_Weight))
					std::swap(lInfo[e], lInfo[k]);

		// Only the highest priority stays; the first record always does.
		for (size_t k = lInfo.size(); k-- > 1;)
			if (lInfo[k].m_Priority < MaxP)
				lInfo.erase(lInfo.begin() + std::ptrdiff_t(k));

		// Only bones near the best bone in the tree stay.
		if (lInfo.size())
		{
			const CXW_SkeletonBone* pBest = lBones[lInfo[0].m_iBone];
			// Walking backwards keeps erasing from shifting records not yet visited. Stopping at 1
			// spares the best bone itself.
			for (size_t k = lInfo.size(); k-- > 1;)
				if (lBones[lInfo[k].m_iBone]->TreeDistance_r(pBest) > pBest->m_TreeDist)
					lInfo.erase(lInfo.begin() + std::ptrdiff_t(k));
		}
		// The filters always leave the first record, so this is reached only when the skeleton has
		// no bones.
		if (!lInfo.size())
			ThrowError("Bones_CalcInfluence", (CStr("No bones influence vertex %d, in cluster ", v) + SurfaceName).Str());

		for (size_t e = 0; e + 1 < lInfo.size(); e++)
			for (size_t k = e + 1; k < lInfo.size(); k++)
				if (lInfo[k].m_Weight > lInfo[e].m_Weight)
					std::swap(lInfo[e], lInfo[k]);
		// The cut keeps the front of the list and so relies on the descending weights.
		if (lInfo.size() > size_t(XW_SKELETON_MAXINFLUENCES))
			lInfo.resize(size_t(XW_SKELETON_MAXINFLUENCES));

		// Summed after the cut, so the stored influences add up to 1: weights 0.75, 0.5 and 0.25
		// become about 0.5, 0.33 and 0.17.
		fp32 Sum = 0.0f;
		for (size_t k = 0; k < lInfo.size(); k++)
			Sum += lInfo[k].m_Weight;

		// The vertex record addresses its first influence with 16 bits.
		const int iFirst = _pCluster->m_lBDInfluence.Len();
		// Only the first index must fit; a vertex starting at 65535 may have its further
		// influences beyond it.
		if (iFirst > MAX_INFLUENCE_INDEX)
			ThrowError("Bones_CalcInfluence",
				(CStr("More than %d bone influences in cluster ", MAX_INFLUENCE_INDEX) + SurfaceName).Str());
		CTM_BDVertexInfo& VI = _pCluster->m_lBDVertexInfo[v];
		VI.m_Spare = 0;
		VI.m_nBones = uint8(lInfo.size());
		VI.m_iBoneInfluence = uint16(iFirst);
		for (size_t k = 0; k < lInfo.size(); k++)
		{
			CTM_BDInfluence Infl;
			Infl.m_iBone = uint16(lInfo[k].m_iBone);
			Infl.m_Influence = lInfo[k].m_Weight / Sum;
			_pCluster->m_lBDInfluence.Add(Infl);
		}
	}
	LogToSystemLog(CStr("Average bones/vertex %f", nV ? fp32(_pCluster->m_lBDInfluence.Len()) / fp32(nV) : 0.0f));
}
