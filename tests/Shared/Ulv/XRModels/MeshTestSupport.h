// Helpers of the triangle-mesh tests: a core that can be created on its own, clusters
// built from plain values, and mesh directories written to and read from data files.
#ifndef MESHTESTSUPPORT_H
#define MESHTESTSUPPORT_H

#include "MDataFile.h"
#include "XMDCommn.h"

#include <functional>
#include <string>
#include <vector>

namespace NMeshTest
{
class CTestMesh : public CTriangleMeshCore
{
};

// A cluster of _Positions in _nFrames frames (frame f moved by f along x), unit +z
// normals, one texture frame of (x, y) coordinates and the given triangles.
inline TPtr<CTM_Cluster> MakeCluster(CTriangleMeshCore* _pMesh, const std::vector<CVec3Dfp32>& _Positions,
	const std::vector<CTM_Triangle>& _Tris, int _nFrames = 1)
{
	TPtr<CTM_Cluster> spC = new CTM_Cluster;
	spC->m_pMesh = _pMesh;
	const int n = int(_Positions.size());
	spC->m_lFrames.SetLen(_nFrames);
	for (int f = 0; f < _nFrames; f++)
	{
		CTM_VertexFrame& F = spC->m_lFrames[f];
		F.m_lVertices.SetLen(n);
		F.m_lNormals.SetLen(n);
		for (int i = 0; i < n; i++)
		{
			F.m_lVertices[i] = _Positions[size_t(i)] + CVec3Dfp32(fp32(f), 0, 0);
			F.m_lNormals[i] = CVec3Dfp32(0, 0, 1);
		}
		F.m_Time = 1.0f;
		F.CalcBound();
	}
	spC->m_lTFrames.SetLen(1);
	spC->m_lTFrames[0].m_lTVertices.SetLen(n);
	for (int i = 0; i < n; i++)
		spC->m_lTFrames[0].m_lTVertices[i] = CVec2Dfp32(_Positions[size_t(i)].x, _Positions[size_t(i)].y);
	for (const CTM_Triangle& T : _Tris)
		spC->m_lTriangles.Add(T);
	return spC;
}

inline CTM_Triangle Tri(int _a, int _b, int _c)
{
	CTM_Triangle T;
	T.m_iV[0] = uint16(_a);
	T.m_iV[1] = uint16(_b);
	T.m_iV[2] = uint16(_c);
	return T;
}

// Gives each vertex of _pC the influences (bone, weight) of _lVertex[i], in order.
inline void SetInfluences(CTM_Cluster* _pC, const std::vector<std::vector<std::pair<int, fp32>>>& _lVertex)
{
	_pC->m_lBDVertexInfo.Clear();
	_pC->m_lBDInfluence.Clear();
	for (const auto& lInf : _lVertex)
	{
		CTM_BDVertexInfo VI;
		VI.m_Spare = 0;
		VI.m_nBones = uint8(lInf.size());
		VI.m_iBoneInfluence = uint16(_pC->m_lBDInfluence.Len());
		_pC->m_lBDVertexInfo.Add(VI);
		for (const auto& BW : lInf)
		{
			CTM_BDInfluence Inf;
			Inf.m_iBone = uint16(BW.first);
			Inf.m_Influence = BW.second;
			_pC->m_lBDInfluence.Add(Inf);
		}
	}
	_pC->m_Flags |= TM_CLUSTER_BONEDEFORM;
}

// Writes a data file whose EXTENDEDMODEL sub-directory _Fill fills.
inline void WriteModelFile(const std::string& _Path, const std::function<void(CDataFile&)>& _Fill)
{
	CDataFile DF;
	DF.Create(_Path.c_str(), 3);
	DF.BeginEntry("EXTENDEDMODEL");
	DF.EndEntry(0, 0);
	DF.BeginSubDir();
	_Fill(DF);
	DF.EndSubDir();
	DF.Close();
}

inline void WriteMesh(const std::string& _Path, CTriangleMeshCore& _Mesh)
{
	WriteModelFile(_Path, [&](CDataFile& _DF) { _Mesh.Write(&_DF); });
}

// Reads the mesh directory of the first EXTENDEDMODEL of _Path.
inline void ReadMesh(const std::string& _Path, CTriangleMeshCore& _Mesh)
{
	CDataFile DF;
	DF.Open(_Path.c_str());
	DF.GetNext("EXTENDEDMODEL");
	DF.GetSubDir();
	_Mesh.Read(&DF);
	DF.Close();
}

// One entry with _Bytes of data and the user words.
inline void Entry(CDataFile& _DF, const char* _pName, const std::vector<uint8>& _Bytes, int32 _User1 = 0, int32 _User2 = 0)
{
	_DF.BeginEntry(_pName);
	if (!_Bytes.empty())
		_DF.GetFile()->Write(_Bytes.data(), mint(_Bytes.size()));
	_DF.EndEntry(_User1, _User2);
}

// An entry with a sub-directory that _Fill fills.
inline void Dir(CDataFile& _DF, const char* _pName, const std::function<void(CDataFile&)>& _Fill, int32 _User1 = 0)
{
	_DF.BeginEntry(_pName);
	_DF.EndEntry(_User1, 0);
	_DF.BeginSubDir();
	_Fill(_DF);
	_DF.EndSubDir();
}
} // namespace NMeshTest

#endif
