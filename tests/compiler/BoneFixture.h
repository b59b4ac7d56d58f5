// Bones, volumes and solids for the tests of the converter skeleton and the model
// conversion driver: closed boxes as scene meshes and as ASE text, BONE helper
// objects, a skinned tube, and a converter skeleton built in code.
#ifndef BONEFIXTURE_H
#define BONEFIXTURE_H

#include "XMDCommn.h"
#include "XMDConv_Skeleton.h"

#include <array>
#include <string>
#include <vector>

namespace NBoneFixture
{
// Bone and weight of each influence of vertex _iV of the cluster.
inline std::vector<std::pair<int, fp32>> InfluencesOf(CTM_Cluster* _pCluster, int _iV)
{
	std::vector<std::pair<int, fp32>> l;
	const CTM_BDVertexInfo& VI = _pCluster->m_lBDVertexInfo[_iV];
	for (int k = 0; k < VI.m_nBones; k++)
	{
		const CTM_BDInfluence& I = _pCluster->m_lBDInfluence[VI.m_iBoneInfluence + k];
		l.push_back({I.m_iBone, I.m_Influence});
	}
	return l;
}

struct CBoxGeometry
{
	std::vector<CVec3Dfp32> m_lV;
	std::vector<std::array<int, 3>> m_lF; // wound so that (C1 - C0) x (C2 - C0) points out
};

// The 8 corners and 12 outward triangles of the box _Min.._Max.
inline CBoxGeometry BoxGeometry(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	CBoxGeometry Box;
	for (int i = 0; i < 8; i++)
		Box.m_lV.push_back(CVec3Dfp32((i & 1) ? _Max.x : _Min.x, (i & 2) ? _Max.y : _Min.y, (i & 4) ? _Max.z : _Min.z));
	const CVec3Dfp32 Center = (_Min + _Max) * 0.5f;
	for (int Axis = 0; Axis < 3; Axis++)
		for (int Side = 0; Side < 2; Side++)
		{
			// The four corners of the side in a cycle.
			const int a = (Axis + 1) % 3, b = (Axis + 2) % 3;
			int lC[4];
			const int lCycle[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
			for (int k = 0; k < 4; k++)
				lC[k] = (Side << Axis) | (lCycle[k][0] << a) | (lCycle[k][1] << b);
			for (int t = 0; t < 2; t++)
			{
				std::array<int, 3> F = {lC[0], lC[1 + t], lC[2 + t]};
				CVec3Dfp32 N;
				(Box.m_lV[size_t(F[1])] - Box.m_lV[size_t(F[0])]).CrossProduct(Box.m_lV[size_t(F[2])] - Box.m_lV[size_t(F[0])], N);
				if (N.Dot(Box.m_lV[size_t(F[0])] - Center) < 0.0f)
					std::swap(F[1], F[2]);
				Box.m_lF.push_back(F);
			}
		}
	return Box;
}

// The box as a scene mesh of one frame.
inline spCMAX_Mesh BoxMesh(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	CBoxGeometry Box = BoxGeometry(_Min, _Max);
	spCMAX_Mesh spMesh = new CMAX_Mesh;
	spMesh->SetNumVertices(int(Box.m_lV.size()));
	for (size_t i = 0; i < Box.m_lV.size(); i++)
		spMesh->m_lVertices[int(i)][0] = Box.m_lV[i];
	for (const std::array<int, 3>& F : Box.m_lF)
	{
		CMAX_Face Face;
		for (int k = 0; k < 3; k++)
			Face.m_iV[k] = F[size_t(k)];
		spMesh->m_lFaces.Add(Face);
	}
	return spMesh;
}

inline std::string Num(fp32 _v)
{
	return CStr("%.4f", _v).Str();
}

// A GEOMOBJECT of the box under _pParent (no parent when null), with a material
// reference when _Material is 0 or more.
inline std::string BoxObject(const char* _pName, const char* _pParent, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max,
	int _Material = -1)
{
	CBoxGeometry Box = BoxGeometry(_Min, _Max);
	std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + std::string(_pName) + "\"\n";
	if (_pParent)
		s += "\t*NODE_PARENT \"" + std::string(_pParent) + "\"\n";
	s += "\t*MESH {\n\t\t*MESH_NUMVERTEX 8\n\t\t*MESH_NUMFACES 12\n\t\t*MESH_VERTEX_LIST {\n";
	for (size_t i = 0; i < Box.m_lV.size(); i++)
		s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + " " + Num(Box.m_lV[i].x) + " " + Num(Box.m_lV[i].y) + " " +
			 Num(Box.m_lV[i].z) + "\n";
	s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
	for (size_t f = 0; f < Box.m_lF.size(); f++)
		s += "\t\t\t*MESH_FACE " + std::to_string(f) + ": A: " + std::to_string(Box.m_lF[f][0]) + " B: " +
			 std::to_string(Box.m_lF[f][1]) + " C: " + std::to_string(Box.m_lF[f][2]) +
			 " AB: 1 BC: 1 CA: 0\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n";
	s += "\t\t}\n\t\t*MESH_NUMTVERTEX 1\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.0 0.0 0.0\n\t\t}\n";
	s += "\t\t*MESH_NUMTFACES 12\n\t\t*MESH_TFACELIST {\n";
	for (size_t f = 0; f < Box.m_lF.size(); f++)
		s += "\t\t\t*MESH_TFACE " + std::to_string(f) + " 0 0 0\n";
	s += "\t\t}\n\t}\n";
	if (_Material >= 0)
		s += "\t*MATERIAL_REF " + std::to_string(_Material) + "\n";
	return s + "}\n";
}

// A BONE helper (the class in the letter case given) with its pivot in NODE_TM row 3.
inline std::string BoneHelper(const char* _pName, const char* _pParent, const CVec3Dfp32& _Pivot,
	const char* _pClass = "Bone")
{
	std::string s = "*HELPEROBJECT {\n\t*NODE_NAME \"" + std::string(_pName) + "\"\n";
	if (_pParent)
		s += "\t*NODE_PARENT \"" + std::string(_pParent) + "\"\n";
	s += "\t*HELPER_CLASS \"" + std::string(_pClass) + "\"\n";
	s += "\t*NODE_TM {\n\t\t*NODE_NAME \"" + std::string(_pName) +
		 "\"\n\t\t*TM_ROW0 1.0 0.0 0.0\n\t\t*TM_ROW1 0.0 1.0 0.0\n\t\t*TM_ROW2 0.0 0.0 1.0\n\t\t*TM_ROW3 " + Num(_Pivot.x) +
		 " " + Num(_Pivot.y) + " " + Num(_Pivot.z) + "\n\t}\n}\n";
	return s;
}

// One standard material named _pName with a bitmap.
inline std::string MaterialList(const char* _pName)
{
	return std::string(R"(*MATERIAL_LIST {
	*MATERIAL_COUNT 1
	*MATERIAL 0 {
		*MATERIAL_NAME ")") + _pName +
		   "\"\n" R"(		*MATERIAL_CLASS "Standard"
		*MAP_DIFFUSE {
			*MAP_NAME "Map"
			*MAP_CLASS "Bitmap"
			*BITMAP "skin.tga"
			*UVW_U_OFFSET 0.0
			*UVW_V_OFFSET 0.0
			*UVW_U_TILING 1.0
			*UVW_V_TILING 1.0
			*UVW_ANGLE 0.0
		}
	}
}
)";
}

// The skinned tube of the conversion tests: a square tube (half width 0.5) along x
// from 0 to 3 of material 0, three bones at x = 0, 1, 2 with a volume each around
// their unit of the tube, and a physics box on the last bone.
inline std::string TubeScene()
{
	std::string s = "*3DSMAX_ASCIIEXPORT 200\n" + MaterialList("Skin");
	s += BoneHelper("BONE_ROT0", nullptr, CVec3Dfp32(0, 0, 0));
	s += BoneHelper("BONE_ROT1,MOVE1", "BONE_ROT0", CVec3Dfp32(1, 0, 0));
	s += BoneHelper("BONE_ROT2,MOVE2", "BONE_ROT1,MOVE1", CVec3Dfp32(2, 0, 0));
	// Rings of four corners at x = 0 .. 3; four sides of two triangles per unit.
	s += R"(*GEOMOBJECT {
	*NODE_NAME "Tube"
	*MESH {
		*MESH_NUMVERTEX 16
		*MESH_NUMFACES 24
		*MESH_VERTEX_LIST {
)";
	const fp32 lY[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
	const fp32 lZ[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			s += "\t\t\t*MESH_VERTEX " + std::to_string(r * 4 + c) + " " + Num(fp32(r)) + " " + Num(lY[c]) + " " +
				 Num(lZ[c]) + "\n";
	s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
	int f = 0;
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 4; c++)
		{
			const int a = r * 4 + c, b = r * 4 + (c + 1) % 4, d = a + 4, e = b + 4;
			for (const std::array<int, 3>& T : {std::array<int, 3>{a, b, e}, std::array<int, 3>{a, e, d}})
				s += "\t\t\t*MESH_FACE " + std::to_string(f++) + ": A: " + std::to_string(T[0]) + " B: " + std::to_string(T[1]) +
					 " C: " + std::to_string(T[2]) + " AB: 1 BC: 1 CA: 0\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n";
		}
	s += "\t\t}\n\t\t*MESH_NUMTVERTEX 1\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.0 0.0 0.0\n\t\t}\n"
		 "\t\t*MESH_NUMTFACES 24\n\t\t*MESH_TFACELIST {\n";
	for (int t = 0; t < 24; t++)
		s += "\t\t\t*MESH_TFACE " + std::to_string(t) + " 0 0 0\n";
	s += "\t\t}\n\t}\n\t*MATERIAL_REF 0\n}\n";
	s += BoxObject("VOL_A,PRIOR0,FALLOFF1", "BONE_ROT0", CVec3Dfp32(-0.2f, -0.7f, -0.7f), CVec3Dfp32(1.0f, 0.7f, 0.7f));
	s += BoxObject("VOL_B,FALLOFF1,SURF Skin", "BONE_ROT1,MOVE1", CVec3Dfp32(1.0f, -0.7f, -0.7f), CVec3Dfp32(2.0f, 0.7f, 0.7f));
	s += BoxObject("VOL_C,FALLOFF1,SURF Skin ; Other", "BONE_ROT2,MOVE2", CVec3Dfp32(2.0f, -0.7f, -0.7f),
		CVec3Dfp32(3.2f, 0.7f, 0.7f));
	s += BoxObject("PHYS_HEAD,PHYSTYPE3", "BONE_ROT2,MOVE2", CVec3Dfp32(2.0f, -0.5f, -0.5f), CVec3Dfp32(3.0f, 0.5f, 0.5f));
	return s;
}

// A bone made in code with a name and slots, hung below _pParent when given.
inline spCXW_SkeletonBone MakeBone(const char* _pName, int _RotSlot, CXW_SkeletonBone* _pParent = nullptr)
{
	spCXW_SkeletonBone spBone = new CXW_SkeletonBone;
	spBone->m_Name = _pName;
	spBone->m_iRotSlot = _RotSlot;
	if (_pParent)
		_pParent->AddChild(spBone);
	return spBone;
}

// A volume of the box on _pBone.
inline CXW_BoneInfluenceVolume* AddVolume(CXW_SkeletonBone* _pBone, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max,
	fp64 _Priority = 0.0, fp32 _Strength = 1.0f)
{
	spCXW_BoneInfluenceVolume spVol = new CXW_BoneInfluenceVolume;
	spVol->m_spMesh = BoxMesh(_Min, _Max);
	spVol->m_Priority = _Priority;
	spVol->m_Strength = _Strength;
	_pBone->m_lspVolumes.Add(spVol);
	return spVol;
}
} // namespace NBoneFixture

#endif
