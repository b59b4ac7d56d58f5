// Seeded generators of compression inputs (no files): random bytes, prose-like text
// and game-data-like binary records. Shared by the coder tests and the coder
// benchmark, so both run on the same corpus.
#ifndef COMPCORPUSGEN_H
#define COMPCORPUSGEN_H

#include "MRTC_Types.h"

#include <cstring>
#include <string>
#include <vector>

namespace NCompCorpus
{
typedef std::vector<uint8> TBytes;

class CRandom
{
	uint64 m_State;

public:
	explicit CRandom(uint64 _Seed) : m_State(_Seed * 0x9E3779B97F4A7C15ull + 1) {}
	uint64 Next()
	{
		m_State ^= m_State << 13;
		m_State ^= m_State >> 7;
		m_State ^= m_State << 17;
		return m_State;
	}
	uint32 Below(uint32 _n) { return uint32(Next() % _n); }
};

inline TBytes MakeRandom(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	TBytes Data(_Len);
	for (uint8& b : Data)
		b = uint8(Rnd.Next() >> 24);
	return Data;
}

// Prose-like text: words of a seeded vocabulary, the common ones far more frequent,
// with punctuation and line ends.
inline TBytes MakeText(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	std::vector<std::string> lWords;
	for (int i = 0; i < 400; i++)
	{
		std::string Word;
		int nLetters = 2 + int(Rnd.Below(8));
		for (int j = 0; j < nLetters; j++)
			Word += char('a' + Rnd.Below(26));
		lWords.push_back(Word);
	}
	TBytes Data;
	Data.reserve(_Len + 16);
	while (Data.size() < _Len)
	{
		// Squaring a uniform pick favours the first words.
		uint32 r = Rnd.Below(1000);
		const std::string& Word = lWords[(r * r / 1000) * lWords.size() / 1000];
		Data.insert(Data.end(), Word.begin(), Word.end());
		uint32 Sep = Rnd.Below(20);
		Data.push_back(Sep == 0 ? '.' : Sep == 1 ? ',' : ' ');
		if (Rnd.Below(12) == 0)
		{
			Data.push_back('\r');
			Data.push_back('\n');
		}
	}
	Data.resize(_Len);
	return Data;
}

// Game-data-like binary: records of small counters, floats and names, with runs.
inline TBytes MakeRecords(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	TBytes Data;
	Data.reserve(_Len + 64);
	uint32 Counter = 0;
	while (Data.size() < _Len)
	{
		Counter += 1 + Rnd.Below(3);
		for (int i = 0; i < 4; i++)
			Data.push_back(uint8(Counter >> (8 * i)));
		float f = float(Rnd.Below(1000)) * 0.25f;
		uint8 lFloat[4];
		memcpy(lFloat, &f, 4);
		Data.insert(Data.end(), lFloat, lFloat + 4);
		static const char* s_lNames[] = {"Door", "Lamp", "Crate", "Guard", "Trigger"};
		const char* pName = s_lNames[Rnd.Below(5)];
		Data.insert(Data.end(), pName, pName + strlen(pName));
		Data.insert(Data.end(), 12 - strlen(pName), 0);
		if (Rnd.Below(16) == 0)
			Data.insert(Data.end(), 8 + Rnd.Below(100), uint8(Rnd.Below(4)));
	}
	Data.resize(_Len);
	return Data;
}
} // namespace NCompCorpus

#endif
