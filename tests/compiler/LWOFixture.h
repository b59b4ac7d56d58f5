// LWO2 images written chunk by chunk for the LightWave import tests, its fuzz seeds and
// the benchmark: big-endian words, padded strings, variable-length indices.
#ifndef LWOFIXTURE_H
#define LWOFIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace NLWOFixture
{
class CBytes
{
public:
	std::vector<uint8_t> m_l;

	CBytes& U1(uint32_t _v)
	{
		m_l.push_back(uint8_t(_v));
		return *this;
	}
	CBytes& U2(uint32_t _v) { return U1(_v >> 8).U1(_v); }
	CBytes& U4(uint32_t _v) { return U2(_v >> 16).U2(_v); }
	CBytes& F4(float _f)
	{
		uint32_t u;
		memcpy(&u, &_f, 4);
		return U4(u);
	}
	CBytes& ID(const char* _p) { return U1(uint8_t(_p[0])).U1(uint8_t(_p[1])).U1(uint8_t(_p[2])).U1(uint8_t(_p[3])); }
	// A zero-terminated string padded to even length.
	CBytes& S0(const std::string& _s)
	{
		m_l.insert(m_l.end(), _s.begin(), _s.end());
		m_l.push_back(0);
		if (m_l.size() & 1)
			m_l.push_back(0);
		return *this;
	}
	// A variable-length index: two bytes below 0xFF00, else 0xFF and three bytes.
	CBytes& VX(uint32_t _i) { return (_i < 0xFF00) ? U2(_i) : U4(0xFF000000u | _i); }
	CBytes& Add(const CBytes& _b)
	{
		m_l.insert(m_l.end(), _b.m_l.begin(), _b.m_l.end());
		return *this;
	}
};

// The form: "FORM", its length, "LWO2" and the chunks added with Chunk.
class CLWO2
{
public:
	CBytes m_Body;

	CLWO2& Chunk(const char* _pID, const CBytes& _Data)
	{
		m_Body.ID(_pID).U4(uint32_t(_Data.m_l.size())).Add(_Data);
		if (_Data.m_l.size() & 1)
			m_Body.U1(0);
		return *this;
	}
	CLWO2& Tags(const std::vector<std::string>& _lTags)
	{
		CBytes b;
		for (const auto& t : _lTags)
			b.S0(t);
		return Chunk("TAGS", b);
	}
	CLWO2& Points(const std::vector<float>& _lXYZ)
	{
		CBytes b;
		for (float f : _lXYZ)
			b.F4(f);
		return Chunk("PNTS", b);
	}
	// Polygons given as point lists.
	CLWO2& Polygons(const std::vector<std::vector<uint32_t>>& _lPolys)
	{
		CBytes b;
		b.ID("FACE");
		for (const auto& p : _lPolys)
		{
			b.U2(uint32_t(p.size()));
			for (uint32_t i : p)
				b.VX(i);
		}
		return Chunk("POLS", b);
	}
	CLWO2& PolygonTags(const std::vector<std::pair<uint32_t, uint32_t>>& _lPolyTag)
	{
		CBytes b;
		b.ID("SURF");
		for (const auto& e : _lPolyTag)
			b.VX(e.first).U2(e.second);
		return Chunk("PTAG", b);
	}
	// A VMAP of _pType ("TXUV" with u, v or "MORF" with dx, dy, dz per point).
	CLWO2& VertexMap(const char* _pType, const std::string& _Name, int _Dim, const std::vector<std::pair<uint32_t, std::vector<float>>>& _lEntries)
	{
		CBytes b;
		b.ID(_pType).U2(uint32_t(_Dim)).S0(_Name);
		for (const auto& e : _lEntries)
		{
			b.VX(e.first);
			for (float f : e.second)
				b.F4(f);
		}
		return Chunk("VMAP", b);
	}
	// A VMAD "TXUV": point, polygon, u, v per entry.
	CLWO2& VertexMapPolygon(const std::string& _Name, const std::vector<std::vector<float>>& _lEntries)
	{
		CBytes b;
		b.ID("TXUV").U2(2).S0(_Name);
		for (const auto& e : _lEntries)
			b.VX(uint32_t(e[0])).VX(uint32_t(e[1])).F4(e[2]).F4(e[3]);
		return Chunk("VMAD", b);
	}
	// A surface whose image block names the vertex map _VMap (none when empty).
	CLWO2& Surface(const std::string& _Name, const std::string& _VMap = "")
	{
		CBytes b;
		b.S0(_Name).S0("");
		CBytes Color;
		Color.F4(1).F4(1).F4(1).U2(0);
		b.ID("COLR").U2(uint32_t(Color.m_l.size())).Add(Color);
		if (!_VMap.empty())
		{
			CBytes Blok, Head, VMap;
			Head.U1(0x80).U1(0);
			Blok.ID("IMAP").U2(uint32_t(Head.m_l.size())).Add(Head);
			VMap.S0(_VMap);
			Blok.ID("VMAP").U2(uint32_t(VMap.m_l.size())).Add(VMap);
			b.ID("BLOK").U2(uint32_t(Blok.m_l.size())).Add(Blok);
		}
		return Chunk("SURF", b);
	}
	std::vector<uint8_t> Bytes() const
	{
		CBytes f;
		f.ID("FORM").U4(uint32_t(m_Body.m_l.size() + 4)).ID("LWO2").Add(m_Body);
		return f.m_l;
	}
};

// A grid of _nSide x _nSide quads split into triangles, one surface, texture map.
inline std::vector<uint8_t> GridObject(int _nSide)
{
	CLWO2 L;
	L.Tags({"Grid"});
	// A layer header (number, flags, pivot, name) before the points, as modellers write.
	CBytes Layer;
	Layer.U2(0).U2(0).F4(0).F4(0).F4(0).S0("Grid");
	L.Chunk("LAYR", Layer);
	std::vector<float> lP;
	std::vector<std::pair<uint32_t, std::vector<float>>> lUV;
	const int nV = _nSide + 1;
	for (int y = 0; y < nV; y++)
		for (int x = 0; x < nV; x++)
		{
			lP.insert(lP.end(), {float(x), float(y), 0.0f});
			lUV.push_back({uint32_t(y * nV + x), {float(x) / _nSide, float(y) / _nSide}});
		}
	L.Points(lP);
	std::vector<std::vector<uint32_t>> lPolys;
	std::vector<std::pair<uint32_t, uint32_t>> lTags;
	for (int y = 0; y < _nSide; y++)
		for (int x = 0; x < _nSide; x++)
		{
			const uint32_t a = uint32_t(y * nV + x), b = a + 1, c = a + uint32_t(nV) + 1, d = a + uint32_t(nV);
			lPolys.push_back({a, c, b});
			lPolys.push_back({a, d, c});
		}
	L.Polygons(lPolys);
	for (uint32_t i = 0; i < lPolys.size(); i++)
		lTags.push_back({i, 0});
	L.PolygonTags(lTags);
	L.VertexMap("TXUV", "UV", 2, lUV);
	L.Surface("Grid", "UV");
	return L.Bytes();
}
} // namespace NLWOFixture

#endif
