// One frame of a front-end sized window tree (texts, buttons with events and images,
// edit fields and dividers in containers, labels cut by their windows) on the
// recording render context, with every draw's positions, colours, texture coordinates,
// indices and attributes: the frame's record is pinned as a digest of its bytes, so
// that work on the drawing path cannot change what a frame hands to the renderer.
#include "WndTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NWndTest;

namespace
{
// The recording context, keeping the texture coordinates of unit 0 as well.
class CTexCoordRecordingRC : public NTestSupport::CRecordingRC
{
public:
	std::vector<std::vector<fp32>> m_lTV; // per Render_IndexedTriangles, in order

	void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) override
	{
		NTestSupport::CRecordingRC::Render_IndexedTriangles(_pIndices, _nTriangles);
		const CRC_VertexBuffer& G = GetGeometry();
		std::vector<fp32> l;
		if (G.m_pTV[0])
			l.assign(G.m_pTV[0], G.m_pTV[0] + size_t(G.m_nV) * G.m_nTVComp[0]);
		m_lTV.push_back(l);
	}
};

// FNV-1a over the bytes of what each call carried.
class CDigest
{
public:
	uint64 m_Hash = 0xcbf29ce484222325ull;
	void Add(const void* _p, size_t _n)
	{
		const uint8* p = static_cast<const uint8*>(_p);
		for (size_t i = 0; i < _n; i++)
			m_Hash = (m_Hash ^ p[i]) * 0x100000001b3ull;
	}
	template <class T>
	void Add(const T& _v)
	{
		Add(&_v, sizeof(T));
	}
};

std::string Win(const std::string& _ID, const std::string& _Class, const std::string& _Keys, const std::string& _Children = "")
{
	return "*WINDOW " + _ID + "\n{\n*CLASSNAME " + _Class + "\n" + _Keys + "\n" + _Children + "}\n";
}

// Four containers of nine controls each; the labels are wider than their windows.
std::string Tree()
{
	std::string Containers;
	for (int c = 0; c < 4; c++)
	{
		std::string Controls;
		for (int i = 0; i < 9; i++)
		{
			const std::string ID = "W" + std::to_string(c) + "_" + std::to_string(i);
			const std::string Rgn = "*RGN \"" + std::to_string((i % 3) * 33) + "," + std::to_string((i / 3) * 30) + ",30,28\"\n";
			switch (i % 4)
			{
			case 0: Controls += Win(ID, "Text", Rgn + "*TEXT \"Label " + ID + "\"\n*TEXT_PULSE 1"); break;
			case 1:
				Controls += Win(ID, "Button", Rgn + "*TEXT \"Go\"\n*ONPRESS \"SCRIPT,note " + ID + "\"\n*IMAGE \"btn,2\"\n*IMAGE \"btn2\"");
				break;
			case 2: Controls += Win(ID, "Edit", Rgn + "*TEXT \"abc\"\n*STYLE CLIENTEDGE"); break;
			default: Controls += Win(ID, "Divider", Rgn + "*COLOR_BG 0x202020"); break;
			}
		}
		Containers += Win("C" + std::to_string(c), "Divider",
			"*STYLE CONTAINER\n*RGN \"" + std::to_string(c * 105) + "," + std::to_string((c % 2) * 95) + ",100,90\"", Controls);
	}
	return Win("Main", "Divider", "*RGN \"0,0,640,480\"\n*FOCUS C0", Containers);
}

class WndFrameRecord : public WndFixture
{
};
} // namespace

TEST_F(WndFrameRecord, AFrameOfATreeHandsTheRendererTheSameDraws)
{
	TPtr<CMWnd> spMain = Make(Tree());
	ASSERT_TRUE(spMain);
	CTexCoordRecordingRC RC;
	RC.Create(nullptr, nullptr);
	RC.BeginScene(&m_VP);
	auto Frame = [&] {
		RC.ClearCalls();
		RC.m_lTV.clear();
		spMain->ProcessInput();
		m_spUtil->Begin(&RC, &m_VP, nullptr);
		spMain->DoPaint(m_spUtil, CClipRect(0, 0, 640, 480));
		m_spUtil->End();
	};
	Frame();
	Frame(); // the second frame, with every cached draw text made

	CDigest Digest;
	int nDraws = 0, nVertices = 0;
	size_t iTV = 0;
	for (const NTestSupport::CRCCall& c : RC.m_lCalls)
	{
		Digest.Add(c.m_Name.data(), c.m_Name.size());
		Digest.Add(c.m_Int0);
		Digest.Add(c.m_Int1);
		Digest.Add(c.m_Color);
		for (const CVec3Dfp32& v : c.m_lV)
			Digest.Add(v.k, sizeof(v.k));
		Digest.Add(c.m_lCol.data(), c.m_lCol.size() * sizeof(uint32));
		Digest.Add(c.m_lIndices.data(), c.m_lIndices.size() * sizeof(uint16));
		if (c.m_Name == "Render_IndexedTriangles")
		{
			Digest.Add(c.m_Attrib.m_TextureID[0]);
			Digest.Add(c.m_Attrib.m_Flags);
			Digest.Add(c.m_Attrib.m_RasterMode);
			Digest.Add(c.m_Attrib.m_AlphaCompare);
			Digest.Add(c.m_Attrib.m_AlphaRef);
			ASSERT_LT(iTV, RC.m_lTV.size());
			const std::vector<fp32>& lTV = RC.m_lTV[iTV++];
			Digest.Add(lTV.data(), lTV.size() * sizeof(fp32));
			nDraws++;
			nVertices += int(c.m_lV.size());
		}
	}
	// What this tree's frame drew when the figures were taken: any change to a draw's
	// geometry, colours, coordinates, order or state changes the digest.
	EXPECT_EQ(nDraws, 235);
	EXPECT_EQ(nVertices, 1088);
	EXPECT_EQ(Digest.m_Hash, 3931241364533010576ull);
}
