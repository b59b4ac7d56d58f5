// CXRG_Loader: reads an XRG model file, the exporter's form that carries explicit
// per-vertex bone weights, into the converter's mesh (one cluster per material) and
// the converter skeleton, with attach points in the mesh's run-time skeleton and
// physics solids in its thin-solid array.
//
// Both forms begin with the text header "*VERSION n". Versions 1 and 2 are registry
// text (key tree below); version 3 is a stream of little-endian 32-bit words (tags,
// integers, IEEE floats; strings are a byte count and that many bytes) that begins
// right after the one line-end byte that follows the header's number.
//
// Text tree: MESH { MATERIAL name | NAME text | FACE { MATERIAL name | MATERIALID i,
// NUMVERTEX 3, VERTEX { POSITION, NORMAL, UV, COLOR, WEIGHT "bone weight" ... } } },
// BONENAME name, SKELETON { BONE { ID, NAME, TRANSFORM (16 numbers), BONE ...,
// PHYSSOLID { TYPE, FACE { NUMVERTEX 3, VERTEX { POSITION } } } }, ATTACHPOINT { ID,
// POSITION } }. ANIMATEDMESH is refused.
//
// Bone names map to rotation and movement slots through the conversion table (a
// registry whose children are named after bones, value "rot,move"); bones missing
// from it take their slots from "_ROT" and "_MOV" in their names. Vertex weights need
// their bone in the table.
//
// Safe on untrusted files: every count, length and index is checked, a cut file
// raises "Truncated XRG file", and every fault is a CCException whose message ends
// with the file name in parentheses.
#ifndef XRG_LOADER_H
#define XRG_LOADER_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <memory>
#include <vector>

class CTriangleMesh;
class CTM_Cluster;
class CXW_Skeleton;
class CXW_SkeletonBone;
class CRegistry;
class CMeshWeldIndex;

enum
{
	XRG_MAXMATERIALNAME = 24, // characters of a material name
	XRG_MAXINFLUENCES = 4,    // weights kept per vertex (the largest, renormalised)
	XRG_MAXNODE = 255,        // node index a weight may name
	XRG_MAXBONEDEPTH = 256,   // nesting of bones in one tree
};

class CXRG_Loader : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CXRG_Loader();
	~CXRG_Loader();

	// Reads _FileName into the mesh (must not be null: "_pTriMesh == NULL") and the
	// converter skeleton (may be null: bones are then built and dropped). True for a
	// file of version 1, 2 or 3; false when it cannot be opened, has no "*VERSION n"
	// header or another version. The table is not owned and may be null (then every
	// bone takes its slots from its name and no weight finds its bone).
	bool Load(CTriangleMesh* _pTriMesh, CStr _FileName, CXW_Skeleton* _pSkel, CRegistry* _pConvTable);

	// The text form from its key tree.
	void LoadVersion1(CTriangleMesh* _pTriMesh, const CRegistry* _pRoot, CXW_Skeleton* _pSkel);
	// The word stream from _pData (_Size bytes, the bytes after the header line).
	void LoadVersion3(CTriangleMesh* _pTriMesh, const uint8* _pData, int _Size, CXW_Skeleton* _pSkel);

	// Rotation and movement slot of a bone name: from the conversion table when it
	// names the bone, else from "_ROT" and "_MOV" in the name. Raises "Invalid RotSlot,
	// conversion table faulty or no rotslot specified" and "Invalid rotation slot %d".
	void GetBoneSlots(CStr _Name, int& _RotSlot, int& _MoveSlot) const;
	// The node index weights on bone _iBone (a number of the bone-name list) refer to.
	int GetWeightNode(int _iBone) const;
	// Entry _iBone of the bone-name list ("Bone number %d out of range").
	CStr GetBoneName(int _iBone) const;

	// Appends a vertex to the cluster unless an equal one (first in index order)
	// exists; the search's tolerances: squared position distance, per-component
	// normal and coordinate difference (or, with _PosSqr < 0, _Tol per position
	// component too). Returns the index; _bNew tells whether it was appended.
	int FindOrAddVertex(CTM_Cluster* _pCluster, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Normal,
		const CVec2Dfp32& _TV, fp32 _PosSqr, fp32 _Tol, bool& _bNew);
	// The weights of the vertex just appended: the kept ones (above 0.001, or the
	// first), the four largest renormalised, into the cluster's influence lists.
	void AddVertexWeights(CTM_Cluster* _pCluster, const std::vector<std::pair<int, fp32>>& _lWeights);

protected:
	class CWords;
	class CWeight;

	void BuildMesh(const CRegistry* _pNode);
	void BuildFace(const CRegistry* _pNode);
	int BuildVertex(CTM_Cluster* _pCluster, const CRegistry* _pNode);
	void BuildSkeleton(const CRegistry* _pNode);
	TPtr<CXW_SkeletonBone> BuildBone(const CRegistry* _pNode, int _Depth);
	void BuildAttachPoint(const CRegistry* _pNode);
	void BuildPhysSolid(const CRegistry* _pNode, int _iBone);

	void BuildMesh(CWords& _W);
	void BuildFace(CWords& _W);
	int BuildVertex(CWords& _W, CTM_Cluster* _pCluster);
	void BuildSkeleton(CWords& _W);
	TPtr<CXW_SkeletonBone> BuildBone(CWords& _W, int _Depth);
	void BuildAttachPoint(CWords& _W);
	void BuildPhysSolid(CWords& _W, int _iBone);

	// The shared steps of both forms.
	CTM_Cluster* GetMaterialCluster(CStr _Material);
	void StoreAttachPoint(int _iAttach, const CVec3Dfp32& _Pos);
	void StoreTriangle(CTM_Cluster* _pCluster, const int _iV[3]);
	TPtr<CXW_SkeletonBone> NewBone(CStr _Name, const CMat4Dfp32& _Transform);
	void StorePhysSolid(const std::vector<CVec3Dfp32>& _lCorners, int _iBone, int _PhysType);

	CRegistry* m_pConvTable;         // the conversion table of the current load, not owned
	TList_Vector<CStr> m_lMaterials; // faces refer to them by index
	TList_Vector<CStr> m_lBoneNames; // vertices and bones refer to them by number

	CTriangleMesh* m_pMesh; // the mesh of the current load, not owned
	CXW_Skeleton* m_pSkel;  // may be null
	std::shared_ptr<CMeshWeldIndex> m_spWeld; // vertex search of the current load
};

typedef TPtr<CXRG_Loader> spCXRG_Loader;

#endif
