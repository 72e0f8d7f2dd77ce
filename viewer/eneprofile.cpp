#include "eneprofile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const char kMagic[] = "TAVIRENE";
const std::int32_t kStamp = 2;
const long long kHeadBytes = 16;   // magic, stamp, term count

std::uint32_t Swapped32(std::uint32_t w)
{
    return (w >> 24) | ((w >> 8) & 0x0000ff00u) | ((w << 8) & 0x00ff0000u) | (w << 24);
}

}  // namespace

void swap4_aligned(void* p, std::size_t nwords)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < nwords; ++i, b += 4) {
        std::uint32_t w;
        std::memcpy(&w, b, 4);
        w = Swapped32(w);
        std::memcpy(b, &w, 4);
    }
}

std::FILE* OpenEneProfileMagic(const char* path)
{
    std::FILE* fp = std::fopen(path, "rb");
    if (!fp) {
        std::printf("** failed to open file %s\n", path);
        return nullptr;
    }
    char magic[9];
    std::size_t got = std::fread(magic, 1, 8, fp);
    if (got < 8) {
        if (std::ferror(fp))
            std::printf("** failed to read file %s: %s\n", path, std::strerror(errno));
        else
            std::printf("** %s is too short to be a TaViR energy profile (%zu bytes)\n", path, got);
        std::fclose(fp);
        return nullptr;
    }
    // compared as a text: a zero byte ends it
    magic[8] = '\0';
    if (std::strcmp(magic, kMagic) != 0) {
        std::printf("** %s is not a valid TaViR energy profile\n", path);
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

EneProfileReader::~EneProfileReader()
{
    if (m_fp) std::fclose(m_fp);
}

std::size_t EneProfileReader::ReadBytes(void* buf, std::size_t n)
{
    std::size_t got = std::fread(buf, 1, n, m_fp);
    m_pos += static_cast<long long>(got);
    if (got < n && std::ferror(m_fp)) m_ioerror = true;
    return got;
}

bool EneProfileReader::ReadInt(std::int32_t& v)
{
    std::uint32_t w;
    if (ReadBytes(&w, 4) < 4) return false;
    if (m_swapped) w = Swapped32(w);
    std::memcpy(&v, &w, 4);
    return true;
}

bool EneProfileReader::OpenHead(const char* path)
{
    m_fp = OpenEneProfileMagic(path);
    if (!m_fp) return false;
    m_pos = 8;
    struct stat st;
    if (fstat(fileno(m_fp), &st) == 0 && S_ISREG(st.st_mode)) m_size = static_cast<long long>(st.st_size);

    std::int32_t stamp;
    if (!ReadInt(stamp)) {
        std::printf("** Failed to read machine stamp of %s\n", path);
        return false;
    }
    if (stamp != kStamp) {
        std::uint32_t w;
        std::memcpy(&w, &stamp, 4);
        w = Swapped32(w);
        std::memcpy(&stamp, &w, 4);
        if (stamp != kStamp) {
            std::printf("** unknow machine stamp in %s\n", path);
            return false;
        }
        m_swapped = true;
    }
    if (!ReadInt(m_nterms)) {
        std::printf("** failed to get number of terms of %s\n", path);
        return false;
    }
    // a profile holds at least its step or time column
    if (m_nterms == 0) {
        std::printf("** impossible number of terms 0 in %s: a profile holds at least its step column\n", path);
        return false;
    }
    // every name carries at least its 4-byte length
    if (m_nterms < 0 || (m_size >= 0 && m_nterms > (m_size - kHeadBytes) / 4)) {
        if (m_size >= 0)
            std::printf("** impossible number of terms %d in %s: its %lld bytes hold at most %lld names\n",
                        static_cast<int>(m_nterms), path, m_size, (m_size - kHeadBytes) / 4);
        else
            std::printf("** impossible number of terms %d in %s\n", static_cast<int>(m_nterms), path);
        return false;
    }
    return true;
}

bool EneProfileReader::ReadName(std::string& name)
{
    name.clear();
    std::int32_t len;
    if (!ReadInt(len) || len < 0) return false;
    if (m_size >= 0 && len > m_size - m_pos) return false;
    // read in chunks so that a pipe claiming a huge name cannot make us
    // allocate more than it actually delivers
    char buf[4096];
    long long left = len;
    while (left > 0) {
        std::size_t want = left < static_cast<long long>(sizeof buf) ? static_cast<std::size_t>(left) : sizeof buf;
        std::size_t got = ReadBytes(buf, want);
        name.append(buf, got);
        if (got < want) return false;
        left -= static_cast<long long>(got);
    }
    return true;
}

bool EneProfileReader::ReadRow(std::vector<float>& row)
{
    const std::size_t n = static_cast<std::size_t>(m_nterms);
    if (n == 0) return false;   // a row of nothing would never reach the end
    m_raw.resize(n);
    if (ReadBytes(m_raw.data(), 4 * n) < 4 * n) return false;
    if (m_swapped) swap4_aligned(m_raw.data(), n);
    row.resize(n);
    std::memcpy(row.data(), m_raw.data(), 4 * n);
    return true;
}
