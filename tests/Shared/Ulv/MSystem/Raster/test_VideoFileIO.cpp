// The video file-reading provider over CCFile: its ring buffer filled by idle reads and
// drained by frame reads, seeks inside and outside the ring, the tail of the file,
// short reads, refused opens and the throttle on a fake clock.
#include "Raster/MVideoFileIO.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "TestSupport.h"
#include "VideoSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using NTestSupport::CTempFolder;
using NVideoTest::CFakeClock;
using NVideoTest::FileBytes;

namespace
{
constexpr uint32 PIECE = VIDEOIO_PIECE;
constexpr uint32 RING = 4 * PIECE;

// A provider over a file of known bytes, with a ring of four pieces and hooks that
// count their calls.
class VideoFileIO : public ::testing::Test
{
protected:
	CTempFolder m_Folder;
	CFakeClock m_Clock;
	TPtr<CVideoFileIO_CCFile> m_spIO = new CVideoFileIO_CCFile(&m_Clock);
	std::vector<uint8> m_lRing = std::vector<uint8>(RING + 100, 0xEE);
	std::vector<uint8> m_lFile;
	int m_nLock = 0, m_nTryLock = 0, m_nUnlock = 0, m_nFailedIdle = 0;
	bool m_bTryLockFails = false;

	void SetUp() override { CDiskUtil::RemoveCorrupt(3); }
	void TearDown() override { CDiskUtil::RemoveCorrupt(3); }

	// Writes _Size bytes, opens them and hands over the ring; _DeclaredSize (0: the
	// real size) is the file size the provider is told.
	void Open(uint32 _Size, uint32 _DeclaredSize = 0)
	{
		m_lFile = FileBytes(_Size);
		NTestSupport::WriteBytes(m_Folder / "video.zvid", m_lFile);
		m_spIO->m_Lock = [this]() { m_nLock++; };
		m_spIO->m_TryLock = [this]() {
			m_nTryLock++;
			return !m_bTryLockFails;
		};
		m_spIO->m_Unlock = [this]() {
			m_nUnlock++;
			return int32(77);
		};
		m_spIO->m_FailedIdle = [this]() { m_nFailedIdle++; };
		ASSERT_EQ(m_spIO->Open((m_Folder / "video.zvid").c_str(), 0), 1);
		// The ring is rounded down to whole pieces; SetInfo answers the unlock hook.
		EXPECT_EQ(m_spIO->SetInfo(m_lRing.data(), RING + 100, _DeclaredSize ? _DeclaredSize : _Size, 0), 77);
		EXPECT_EQ(m_spIO->m_BufferSize, RING);
		m_nLock = m_nUnlock = 0;
	}
	// A frame read of _Size bytes at _Offset, checked against the file.
	void ReadAndCheck(uint32 _Offset, uint32 _Size)
	{
		std::vector<uint8> lOut(_Size, 0);
		ASSERT_EQ(m_spIO->ReadFrame(1, _Offset, lOut.data(), _Size), _Size);
		EXPECT_TRUE(std::equal(lOut.begin(), lOut.end(), m_lFile.begin() + _Offset)) << "at " << _Offset;
	}
	const uint8* RingStart() const { return m_lRing.data(); }
};
} // namespace

TEST(VideoFileIOSizes, BufferSizeIsAThirdInWholePieces)
{
	CVideoFileIO_CCFile IO;
	const uint32 lCases[][2] = {{100000, 36864}, {0, 0}, {1, 0}, {3, 4096}, {3 * 4096, 4096}, {3 * 4096 + 3, 8192}, {36864 * 3, 36864}};
	for (const auto& Case : lCases)
		EXPECT_EQ(IO.GetBufferSize(Case[0]), Case[1]) << Case[0];
}

TEST_F(VideoFileIO, RefusedAndFailedOpens)
{
	// The unsupported flag fails before the file system is asked: no corrupt data.
	EXPECT_EQ(m_spIO->Open((m_Folder / "missing.zvid").c_str(), VIDEOIO_OPEN_UNSUPPORTED | 0x4000), 0);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	EXPECT_EQ(m_spIO->GetFile(), nullptr);
	// A missing file is a file error, recorded and answered with 0.
	EXPECT_EQ(m_spIO->Open((m_Folder / "missing.zvid").c_str(), 0), 0);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
}

TEST_F(VideoFileIO, IdleFillsTheRingInPiecesAndWraps)
{
	Open(10 * PIECE);
	for (int i = 1; i <= 4; i++)
	{
		EXPECT_EQ(m_spIO->Idle(), int32(PIECE));
		EXPECT_EQ(m_spIO->GetBuffered(), int32(i * PIECE));
		EXPECT_EQ(m_spIO->GetFree(), int32(RING - i * PIECE));
		EXPECT_EQ(m_spIO->m_BufferHighWater, i * PIECE);
	}
	EXPECT_EQ(m_spIO->GetWritePointer(), RingStart());
	EXPECT_EQ(m_spIO->GetFilePos(), RING);
	EXPECT_EQ(m_spIO->m_BytesRead, RING);
	// A full ring reads nothing and aims the fill target at what it holds.
	EXPECT_EQ(m_spIO->Idle(), 0);
	EXPECT_EQ(m_spIO->m_FillTarget, RING);
	EXPECT_EQ(m_nTryLock, 5);
	EXPECT_EQ(m_nUnlock, 5);

	// A failing try-lock reads nothing: the failed-idle hook and -1.
	m_bTryLockFails = true;
	EXPECT_EQ(m_spIO->Idle(), -1);
	EXPECT_EQ(m_nFailedIdle, 1);
	EXPECT_EQ(m_nUnlock, 5);
	m_spIO->m_TryLock = nullptr;
	EXPECT_EQ(m_spIO->Idle(), -1);
	EXPECT_EQ(m_nFailedIdle, 2);
}

TEST_F(VideoFileIO, BufferedFrameReadsNeitherLockNorReadTheFile)
{
	Open(10 * PIECE);
	m_spIO->Idle();
	m_spIO->Idle();
	const int32 FilePos = m_spIO->GetFile()->Pos();
	ReadAndCheck(0, 5000);
	ReadAndCheck(5000, 3000); // at the delivery position
	EXPECT_EQ(m_nLock, 0);
	EXPECT_EQ(m_spIO->m_BytesRead, 2 * PIECE);
	EXPECT_EQ(m_spIO->GetFile()->Pos(), FilePos);
	EXPECT_EQ(m_spIO->GetBuffered(), int32(2 * PIECE - 8000));
	EXPECT_EQ(m_spIO->GetDeliveryPos(), 8000u);
	// "No seek" goes on where the last read ended.
	std::vector<uint8> lOut(100);
	ASSERT_EQ(m_spIO->ReadFrame(1, VIDEOIO_NOSEEK, lOut.data(), 100), 100u);
	EXPECT_EQ(lOut[0], m_lFile[8000]);
	EXPECT_EQ(m_nLock, 0);
}

TEST_F(VideoFileIO, SeeksForwardInsideTheRingAndBackwardThroughTheFile)
{
	Open(10 * PIECE);
	for (int i = 0; i < 3; i++)
		m_spIO->Idle();
	ReadAndCheck(0, 1000);
	// Forward within what is buffered: the read pointer skips, nothing is read.
	ReadAndCheck(6000, 1000);
	EXPECT_EQ(m_spIO->GetReadPointer(), RingStart() + 7000);
	EXPECT_EQ(m_spIO->m_BytesRead, 3 * PIECE);
	EXPECT_EQ(m_spIO->GetBuffered(), int32(3 * PIECE - 7000));
	EXPECT_EQ(m_nLock, 1);

	// Backward: the ring is emptied and the file read from the offset.
	ReadAndCheck(500, 2000);
	EXPECT_EQ(m_spIO->GetBuffered(), 0);
	EXPECT_EQ(m_spIO->GetFree(), int32(RING));
	EXPECT_EQ(m_spIO->GetReadPointer(), RingStart());
	EXPECT_EQ(m_spIO->GetFilePos(), 2500u);
	EXPECT_EQ(m_spIO->m_BytesRead, 3 * PIECE + 2000);

	// Beyond the file position: seeks as well.
	ReadAndCheck(9 * PIECE, 100);
	EXPECT_EQ(m_spIO->GetFilePos(), 9 * PIECE + 100);
	EXPECT_EQ(m_nLock + m_nTryLock, m_nUnlock);
}

TEST_F(VideoFileIO, ReadsWrapAtTheRingsEnd)
{
	Open(16 * PIECE);
	for (int i = 0; i < 4; i++)
		m_spIO->Idle();
	// Ending exactly at the ring's end puts the read pointer back at its start.
	ReadAndCheck(0, RING - 1000);
	ReadAndCheck(RING - 1000, 1000);
	EXPECT_EQ(m_spIO->GetReadPointer(), RingStart());
	// Refill, drain most of it, refill the front, then read across the end: the copy
	// comes in two pieces.
	for (int i = 0; i < 4; i++)
		m_spIO->Idle();
	EXPECT_EQ(m_spIO->GetWritePointer(), RingStart());
	ReadAndCheck(RING, 3 * PIECE + 500);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(m_spIO->Idle(), int32(PIECE));
	EXPECT_EQ(m_spIO->Idle(), 0);
	EXPECT_EQ(m_spIO->GetBuffered(), int32(4 * PIECE - 500));
	EXPECT_EQ(m_spIO->GetWritePointer(), RingStart() + 3 * PIECE);
	ReadAndCheck(7 * PIECE + 500, 2 * PIECE);
	EXPECT_EQ(m_spIO->GetReadPointer(), RingStart() + PIECE + 500);
	EXPECT_EQ(m_spIO->m_BytesRead, 11 * PIECE);
	EXPECT_EQ(m_nLock, 0);
}

TEST_F(VideoFileIO, TheTailIsReadByTheFrameReader)
{
	Open(2 * PIECE + 1000);
	EXPECT_EQ(m_spIO->Idle(), int32(PIECE));
	EXPECT_EQ(m_spIO->Idle(), int32(PIECE));
	// Under a piece left: the idle reader leaves it.
	EXPECT_EQ(m_spIO->Idle(), 0);
	EXPECT_EQ(m_spIO->GetFilePos(), 2 * PIECE);
	ReadAndCheck(0, 2 * PIECE + 1000);
	EXPECT_EQ(m_nLock, 1);
	EXPECT_EQ(m_spIO->m_BytesRead, 2 * PIECE + 1000);
	EXPECT_EQ(m_spIO->m_FillTarget, 0u);
}

TEST_F(VideoFileIO, AShortReadEndsEveryRead)
{
	// The file is told to be longer than it is.
	Open(2 * PIECE + 1000, 6 * PIECE);
	m_spIO->Idle();
	m_spIO->Idle();
	// On the main thread the file's error is passed on, and recorded.
	EXPECT_NE(NTestSupport::MessageOf([&] { m_spIO->Idle(); }), "");
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
	EXPECT_EQ(m_spIO->m_ReadError, 1);
	EXPECT_EQ(m_nUnlock, m_nTryLock);
	EXPECT_EQ(m_spIO->m_bReading, 0);
	std::vector<uint8> lOut(100);
	EXPECT_EQ(m_spIO->ReadFrame(1, 0, lOut.data(), 100), 0u);
	EXPECT_EQ(m_spIO->Idle(), 0);
}

TEST_F(VideoFileIO, ReadErrorsAreSwallowedOffTheMainThread)
{
	Open(2 * PIECE + 1000, 6 * PIECE);
	m_spIO->Idle();
	m_spIO->Idle();
	int32 Result = -5;
	std::string Message;
	std::thread Reader([&] { Message = NTestSupport::MessageOf([&] { Result = m_spIO->Idle(); }); });
	Reader.join();
	EXPECT_EQ(Message, "");
	// What the file position moved by, short of the piece.
	EXPECT_GE(Result, 0);
	EXPECT_LT(Result, int32(PIECE));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
	EXPECT_EQ(m_spIO->m_ReadError, 1);
	std::vector<uint8> lOut(100);
	EXPECT_EQ(m_spIO->ReadFrame(1, 0, lOut.data(), 100), 0u);
}

TEST_F(VideoFileIO, HeaderReadsSeekAndSetTheFillTarget)
{
	Open(10 * PIECE);
	std::vector<uint8> lOut(32);
	EXPECT_EQ(m_spIO->ReadHeader(100, lOut.data(), 32), 32u);
	EXPECT_EQ(lOut[0], m_lFile[100]);
	EXPECT_EQ(m_spIO->GetFilePos(), 132u);
	EXPECT_EQ(m_spIO->GetDeliveryPos(), 132u);
	EXPECT_EQ(m_spIO->m_FillTarget, RING);
	EXPECT_EQ(m_nLock, 1);
	EXPECT_EQ(m_spIO->Close(), 77);
	EXPECT_EQ(m_spIO->GetFile(), nullptr);
}

TEST_F(VideoFileIO, TheThrottleKeepsItsDebt)
{
	Open(10 * PIECE);
	// 4096 bytes at 1024: (4096 x 1000 / 1024) / 1000 = 4 ms for each piece.
	m_spIO->SetInfo(m_lRing.data(), RING, 10 * PIECE, 1024);
	const uint32 Start = m_Clock.m_Now;
	EXPECT_EQ(m_spIO->Idle(), int32(PIECE));
	EXPECT_EQ(m_Clock.m_Now - Start, 4u);
	EXPECT_EQ(m_spIO->GetThrottleDebt(), 0);

	// Reads that take 10 ms each are slower than the rate: the difference is credit.
	m_Clock.m_ReadStep = 10;
	const int nYields = m_Clock.m_nYields;
	m_spIO->Idle();
	EXPECT_EQ(m_spIO->GetThrottleDebt(), -6);
	m_spIO->Idle();
	EXPECT_EQ(m_spIO->GetThrottleDebt(), -12);
	EXPECT_EQ(m_Clock.m_nYields, nYields);
	// Fast reads use the credit up before they wait.
	m_Clock.m_ReadStep = 0;
	m_spIO->Idle();
	EXPECT_EQ(m_spIO->GetThrottleDebt(), -8);
}

TEST(VideoFileIOThreads, ABackgroundReaderFillsWhileFrameReadsConsume)
{
	// The decoder's hooks over a real mutex; a second thread reads ahead as fast as it
	// can while this one reads the file in frames that do not fit the ring's pieces.
	CTempFolder Folder;
	const std::vector<uint8> lFile = FileBytes(64 * PIECE + 123);
	NTestSupport::WriteBytes(Folder / "video.zvid", lFile);
	TPtr<CVideoFileIO_CCFile> spIO = new CVideoFileIO_CCFile;
	std::mutex Lock;
	spIO->m_Lock = [&]() { Lock.lock(); };
	spIO->m_TryLock = [&]() { return Lock.try_lock(); };
	spIO->m_Unlock = [&]() {
		Lock.unlock();
		return int32(0);
	};
	ASSERT_EQ(spIO->Open((Folder / "video.zvid").c_str(), 0), 1);
	std::vector<uint8> lRing(RING);
	spIO->SetInfo(lRing.data(), RING, uint32(lFile.size()), 0);
	std::atomic<bool> bStop{false};
	std::thread Background([&] {
		spIO->m_bBackground = 1;
		while (!bStop)
			if (spIO->Idle() <= 0)
				std::this_thread::yield();
	});
	std::vector<uint8> lOut(lFile.size());
	uint32 Pos = 0;
	bool bSame = true;
	while (Pos < lOut.size())
	{
		const uint32 n = std::min<uint32>(3000, uint32(lOut.size()) - Pos);
		const uint32 Done = spIO->ReadFrame(1, Pos, lOut.data() + Pos, n);
		if (Done != n)
		{
			bSame = false;
			break;
		}
		Pos += n;
	}
	bStop = true;
	Background.join();
	EXPECT_TRUE(bSame);
	EXPECT_TRUE(lOut == lFile);
	EXPECT_EQ(spIO->m_ReadError, 0);
	EXPECT_EQ(spIO->GetBuffered() + spIO->GetFree(), int32(RING));
}
