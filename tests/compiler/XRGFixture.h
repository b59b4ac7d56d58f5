// XRG version-3 files written word by word after the exporter's layout, for the loader
// tests, the fuzz seeds and the benchmark: header "*VERSION 3\n", two skipped words,
// then top-level blocks. Every skipped word is written as 0.
#ifndef XRGFIXTURE_H
#define XRGFIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace NXRGFixture
{
struct CVertex
{
	float m_P[3];
	float m_N[3];
	float m_UV[2];
	std::vector<std::pair<int32_t, float>> m_lWeights; // bone number, weight
};

class CWriter
{
public:
	std::vector<uint8_t> m_lBytes;

	explicit CWriter(const char* _pHeader = "*VERSION 3\n")
	{
		m_lBytes.assign(_pHeader, _pHeader + strlen(_pHeader));
		Word(0);
		Word(0);
	}
	CWriter& Word(int32_t _w)
	{
		const uint32_t u = uint32_t(_w);
		for (int i = 0; i < 4; i++)
			m_lBytes.push_back(uint8_t(u >> (8 * i)));
		return *this;
	}
	CWriter& Float(float _f)
	{
		uint32_t u;
		memcpy(&u, &_f, 4);
		return Word(int32_t(u));
	}
	// Byte count (the terminating zero included), the text and its zero.
	CWriter& String(const std::string& _s)
	{
		Word(int32_t(_s.size() + 1));
		m_lBytes.insert(m_lBytes.end(), _s.begin(), _s.end());
		m_lBytes.push_back(0);
		return *this;
	}
	CWriter& Vec(const float* _p) { return Float(_p[0]).Float(_p[1]).Float(_p[2]); }

	CWriter& BoneName(const std::string& _Name) { return Word(1072).String(_Name); }
	// 1001 count; then each mesh: MeshBegin, Material..., Faces(n), Face... , MeshEnd.
	CWriter& Meshes(int _n) { return Word(1001).Word(_n); }
	CWriter& MeshBegin() { return Word(1002).Word(1004).String("mesh"); }
	CWriter& Material(const std::string& _Name) { return Word(1005).String(_Name); }
	CWriter& Faces(int _n) { return Word(1020).Word(_n); }
	CWriter& MeshEnd() { return Word(1003); }
	// The vertex record of a mesh face; it closes with 1042.
	CWriter& Vertex(const CVertex& _V)
	{
		Word(0).Word(0).Vec(_V.m_P).Vec(_V.m_N).Float(_V.m_UV[0]).Float(_V.m_UV[1]).Word(0);
		if (!_V.m_lWeights.empty())
		{
			Word(1048).Word(int32_t(_V.m_lWeights.size())).Word(0);
			for (const auto& w : _V.m_lWeights)
				Word(1050).Word(w.first).Float(w.second);
			Word(0);
		}
		return Word(1042);
	}
	CWriter& Face(int _iMaterial, const CVertex& _a, const CVertex& _b, const CVertex& _c)
	{
		Word(1021).Word(1006).Word(_iMaterial).Word(1040).Word(3);
		Vertex(_a).Vertex(_b).Vertex(_c);
		return Word(0);
	}
	// 1060 count; then each block: SkeletonBegin, bones and attach points, SkeletonEnd.
	CWriter& Skeletons(int _n) { return Word(1060).Word(_n); }
	CWriter& SkeletonBegin() { return Word(0); }
	CWriter& SkeletonEnd() { return Word(1062); }
	// Bone record head: number, name and matrix (row by row); then BoneEnd, or
	// PhysSolids/PhysSolid... and/or ChildBones/bones.../ChildBonesEnd.
	CWriter& Bone(int _iNumber, const std::string& _Name, const float* _pMatrix16)
	{
		Word(1071).Word(0).Word(0).Word(_iNumber).String(_Name).Word(0);
		for (int i = 0; i < 16; i++)
			Float(_pMatrix16[i]);
		return *this;
	}
	CWriter& BoneEnd() { return Word(0); }
	CWriter& PhysSolids(int _n) { return Word(1080).Word(_n); }
	// A physics solid of _nFaces faces given as corner triples.
	CWriter& PhysSolid(int _Type, const std::vector<std::vector<float>>& _lFaces)
	{
		Word(1081).Word(0).String("solid").Word(0).Word(_Type).Word(1020).Word(int32_t(_lFaces.size()));
		for (const auto& f : _lFaces)
		{
			Word(1021).Word(0).Word(0).Word(0).Word(3);
			for (int k = 0; k < 3; k++)
			{
				Word(0).Vec(&f[size_t(k) * 3]);
				for (int s = 0; s < 6; s++)
					Word(0);
				Word(1042);
			}
		}
		return Word(0);
	}
	CWriter& ChildBones(int _n) { return Word(1070).Word(_n); }
	CWriter& ChildBonesEnd() { return Word(0); }
	CWriter& AttachPoints(int _n) { return Word(1090).Word(_n); }
	CWriter& AttachPoint(int _iAttach, const float* _pPos) { return Word(0).Word(0).Word(_iAttach).Vec(_pPos).Word(0); }
	CWriter& End() { return Word(666); }
};

inline const float* Identity()
{
	static const float l[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	return l;
}

// The eight corner triples of the closed box (-1..1)^3 as twelve outward triangles.
inline std::vector<std::vector<float>> BoxFaces()
{
	const float c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
	const int t[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 7, 6},
		{1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
	std::vector<std::vector<float>> l;
	for (const auto& f : t)
	{
		std::vector<float> v;
		for (int k = 0; k < 3; k++)
			v.insert(v.end(), c[f[k]], c[f[k]] + 3);
		l.push_back(v);
	}
	return l;
}

// A regular grid of _nSide x _nSide quads (two triangles each) in the plane z = 0,
// its rows in _nMaterials bands of one material each (a cluster holds at most 65,536
// vertices), every vertex weighted on bone 0; each face writes its corners again, so
// the loader welds them.
inline std::vector<uint8_t> GridFile(int _nSide, int _nMaterials = 1)
{
	CWriter W;
	W.BoneName("Root");
	W.Meshes(1).MeshBegin();
	for (int m = 0; m < _nMaterials; m++)
		W.Material("Grid" + std::to_string(m));
	W.Faces(_nSide * _nSide * 2);
	auto V = [&](int _x, int _y) {
		CVertex v{{float(_x), float(_y), 0}, {0, 0, 1}, {float(_x) / _nSide, float(_y) / _nSide}, {{0, 1.0f}}};
		return v;
	};
	for (int y = 0; y < _nSide; y++)
		for (int x = 0; x < _nSide; x++)
		{
			const int iMaterial = y * _nMaterials / _nSide;
			W.Face(iMaterial, V(x, y), V(x + 1, y), V(x + 1, y + 1));
			W.Face(iMaterial, V(x, y), V(x + 1, y + 1), V(x, y + 1));
		}
	W.MeshEnd().End();
	return W.m_lBytes;
}
} // namespace NXRGFixture

#endif
